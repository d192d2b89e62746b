// Fake texture uploads: every upload gets the next id from 100000 on.
#include "tests/support/fake_gl.h"

namespace {

TextureId next_id = 100000;
TextureId fake_upload(const unsigned char *, int, int, int, int) { return next_id++; }
void fake_remove(TextureId) {}
void fake_replace(TextureId, const unsigned char *, int, int, int) {}

}  // namespace

const TexGlHooks test_fake_tex_gl = {fake_upload, fake_remove, fake_replace};
