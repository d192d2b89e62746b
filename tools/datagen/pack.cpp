// The generator's core: collects the members of "zzzz.saf", writes loose
// files below the data root, packs the archive with the game's own packer and
// writes the digest source that the program compiles in.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "core/ripemd160.h"
#include "core/stream.h"
#include "tools/datagen/datagen.h"

int datagen_pack_and_digest(DataGen &g, const char *digest_source);

namespace {

// Names this data set; the digest of the archive follows from its contents.
const char *const readme_name = "readme.txt";
const char *const readme_text =
    "Kavrix game data\n"
    "data set version 1\n"
    "Made by the Kavrix data generator; every file is generated from code.\n";

std::string hex_of(const uint8_t digest[20]) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 20; i++) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string read_whole(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

}  // namespace

void datagen_archive_add(DataGen &g, const std::string &name, const std::string &bytes) {
    // Two generators claiming one name is a mistake in the generator.
    for (const auto &m : g.archive) {
        if (m.first == name) {
            fprintf(stderr, "datagen: \"%s\" is added to zzzz.saf twice\n", name.c_str());
            exit(1);
        }
    }
    g.archive.emplace_back(name, bytes);
}

void datagen_file_write(DataGen &g, const std::string &rel_path, const std::string &bytes) {
    std::string path = g.out_dir + rel_path;
    Stream *s = stream_new(path.c_str(), "wb");
    bool ok = s && (bytes.empty() || stream_write(s, bytes.data(), (int)bytes.size()) == (int)bytes.size());
    if (s) {
        stream_flush(s);
        stream_delete(s);
    }
    if (!ok) {
        fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
        exit(1);
    }
}

// Empty when the file is missing.
std::string datagen_file_read(DataGen &g, const std::string &rel_path) {
    return read_whole(g.out_dir + rel_path);
}

int datagen_pack_and_digest(DataGen &g, const char *digest_source) {
    bool has_readme = false;
    for (const auto &m : g.archive) has_readme = has_readme || m.first == readme_name;
    if (!has_readme) g.archive.emplace(g.archive.begin(), readme_name, readme_text);

    std::string archive_path = g.out_dir + "zzzz.saf";
    if (!saf_write(archive_path.c_str(), g.archive)) {
        fprintf(stderr, "datagen: cannot write %s\n", archive_path.c_str());
        return 1;
    }

    // The same digest as the start-up check: the first MiB of the archive.
    std::string packed = datagen_file_read(g, "zzzz.saf");
    if (packed.size() > 1048576) packed.resize(1048576);
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, packed.data(), packed.size());
    ripemd160_final(&ctx);

    std::string source =
        "// Written by the data generator: the digest of the first MiB of \"zzzz.saf\".\n"
        "extern const char *const game_data_digest_hex;\n"
        "const char *const game_data_digest_hex = \"" + hex_of(ctx.digest) + "\";\n";
    // Rewritten only when it changes, so the program does not relink for nothing.
    std::string old = read_whole(digest_source);
    if (old == source) return 0;
    FILE *f = fopen(digest_source, "wb");
    if (!f || fwrite(source.data(), 1, source.size(), f) != source.size()) {
        fprintf(stderr, "datagen: cannot write %s\n", digest_source);
        if (f) fclose(f);
        return 1;
    }
    return fclose(f) == 0 ? 0 : 1;
}
