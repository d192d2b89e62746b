// The software mixer: voices, their loudness lists, the level tables and the
// block mix. No locking here; the waveout driver wraps every call in its
// audio mutex and the readback driver runs on the game thread only.
#include "platform/audio_mixer.h"
#include "platform/vexa_audio.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// One row of 256 per level, indexed by the unsigned sample byte and holding the signed value to
// add. Row 0 stays all zero from the memset.
struct LevelTables {
    signed char t[32][256];
};

// Level k scales a sample s = u - 128 by about k / 32, one below full scale
// so that level 31 keeps the sum of a few voices inside a byte more often.
LevelTables build_level_tables() {
    LevelTables lt;
    memset(&lt, 0, sizeof lt);
    for (int level = 1; level < 32; level++) {
        for (int u = 0; u < 256; u++) {
            // At level 31 the byte 255 gives s = 127 and 31 * 126 / 32 = 122. The lowest byte, 0,
            // has its own case and gives -123. Both 127 and 129 come out as 0 at every level.
            int s = u - 128;
            int v;
            if (s == 0)
                v = 0;
            else if (s == -128)
                v = -(127 * level / 32);
            else if (s > 0)
                v = level * (s - 1) / 32;
            else
                v = -(level * (-s - 1) / 32);
            lt.t[level][u] = (signed char)v;
        }
    }
    return lt;
}

// Built on the first call and constant afterwards. vexa_mixer_sound_create calls this first, so
// the build does not fall into a mix.
const LevelTables &level_tables() {
    static const LevelTables tables = build_level_tables();
    return tables;
}

// Pushes at the head. prev_next holds the address of whichever pointer leads to this part, list
// head or neighbour, so unlinking needs neither the list nor the level. The part must not be
// linked already, or its old neighbours keep pointing at it.
void part_link(VexaVoicePart *part, VexaVoicePart **list) {
    part->next = *list;
    part->prev_next = list;
    if (*list)
        (*list)->prev_next = &part->next;
    *list = part;
}

void part_unlink(VexaVoicePart *part) {
    // A part that is in no list has a null prev_next. That makes a second unlink harmless, and
    // also the unlink of the right part of a voice without VEXA_VOICE_PAN, which is never linked.
    if (!part->prev_next)
        return;
    *part->prev_next = part->next;
    if (part->next)
        part->next->prev_next = part->prev_next;
    part->next = nullptr;
    part->prev_next = nullptr;
}

void voice_link(VexaVoice *v) {
    part_link(&v->left, &v->mixer->left_lists[v->left.level]);
    if (v->flags & VEXA_VOICE_PAN)
        part_link(&v->right, &v->mixer->right_lists[v->right.level]);
}

void voice_unlink(VexaVoice *v) {
    part_unlink(&v->left);
    part_unlink(&v->right);
}

// The lists are indexed by level, so a playing voice leaves its lists before the levels change and
// joins the new ones after. last_level is left alone: part_mix compares it with the new level to
// find out that a change is due.
void voice_set_levels(VexaVoice *v) {
    int playing = v->flags & VEXA_VOICE_PLAYING;
    if (playing)
        voice_unlink(v);
    vexa_mixer_levels(v->volume, v->pan, &v->left.level, &v->right.level);
    if (playing)
        voice_link(v);
}

// Fixed-point step per output frame: whole samples plus a 32-bit fraction.
struct Step {
    uint32_t whole;
    uint32_t frac;
};

// The product stays below 2^31 before the doubling, so the fraction fits 32 bits. With f = 33075
// and r = 22050, whole is 1 and frac is 11025 * 97391 * 2 = 2147471550, just under one half. As
// the frequency is at least 1, the step is never zero, which the division in part_mix relies on.
Step voice_step(const VexaVoice *v) {
    uint32_t f = (uint32_t)v->frequency, r = (uint32_t)v->data_rate;
    Step s;
    s.whole = f / r;
    s.frac = (f % r) * ((1u << 31) / r) * 2u;
    return s;
}

inline void step_advance(VexaVoicePart *p, Step s) {
    // Summed in 64 bits so that the carry out of the fraction moves the position on by one more
    // sample.
    uint64_t f = (uint64_t)p->fraction + s.frac;
    p->fraction = (uint32_t)f;
    p->pos += s.whole + (uint32_t)(f >> 32);
}

// The part ran past the end of the samples. A looping voice goes on from the
// same phase at the start; any other ends there. Returns 1 when it ended.
int part_wrap(VexaVoicePart *p) {
    VexaVoice *v = p->voice;
    uint32_t len = (uint32_t)v->data->length;
    if (v->flags & VEXA_VOICE_LOOP) {
        p->pos %= len;
        return 0;
    }
    // The flag belongs to the voice, so it ends both sides. The voice stays linked until
    // vexa_mixer_mix has mixed every part.
    v->flags |= VEXA_VOICE_FINISHED;
    p->pos = 0;
    p->fraction = 0;
    return 1;
}

// Adds one side of a voice to acc for count frames: first the tail at the old level, then the rest
// at the new one. An inaudible part still has to come through here, because its position must
// move.
void part_mix(VexaVoicePart *p, int32_t *acc, int count, int audible) {
    VexaVoice *v = p->voice;
    const unsigned char *d = v->data->samples;
    uint32_t len = (uint32_t)v->data->length;
    Step s = voice_step(v);
    const LevelTables &lt = level_tables();

    if (p->pos >= len && part_wrap(p))
        return;

    // A stopped or over-budget voice is treated as a change to level 0, so it too fades out at a
    // crossing rather than at once.
    int newl = (audible && !(v->flags & VEXA_VOICE_FINISHED)) ? p->level : 0;
    int old = p->last_level;
    int m = 0;

    // A level change, restart or stop waits for the waveform to cross the
    // middle, so that the step in amplitude does not click.
    if (old && (newl != old || (v->flags & VEXA_VOICE_RESTART))) {
        const signed char *t = lt.t[old];
        // The top bit tells which half of the wave a sample is in: set for 128 to 255, clear
        // below.
        unsigned char side = d[p->pos] & 0x80;
        while (m < count && p->pos < len && (d[p->pos] & 0x80) == side) {
            acc[m] += t[d[p->pos]];
            step_advance(p, s);
            m++;
        }
        if (p->pos >= len)
            part_wrap(p);
    }

    // Set even when no crossing was found. The wait therefore lasts one block at most, and the
    // next block starts at the new level regardless.
    p->last_level = newl;
    // The rewind comes after the tail, which still needed the old position. If the tail filled the
    // block, the sound is heard from its first sample in the next one.
    if (v->flags & VEXA_VOICE_RESTART) {
        p->pos = 0;
        p->fraction = 0;
    }
    if ((v->flags & VEXA_VOICE_FINISHED) || m == count)
        return;

    if (newl == 0) {
        // Not heard: only the position moves, at the same fixed-point rate
        // as when mixed, so a voice that drops out of the budget stays in
        // phase.
        uint64_t frames = (uint64_t)(count - m);
        // One multiplication does the work of count - m calls of step_advance. For 100 frames at a
        // step of 1.5 from a zero fraction, fr >> 32 is 50 and the position moves by 150.
        uint64_t fr = frames * s.frac + p->fraction;
        uint64_t pos = (uint64_t)p->pos + frames * s.whole + (fr >> 32);
        p->fraction = (uint32_t)fr;
        if (pos < len) {
            p->pos = (uint32_t)pos;
        } else if (v->flags & VEXA_VOICE_LOOP) {
            p->pos = (uint32_t)(pos % len);
        } else {
            v->flags |= VEXA_VOICE_FINISHED;
            p->pos = 0;
            p->fraction = 0;
        }
        return;
    }

    const signed char *t = lt.t[newl];
    uint64_t step64 = ((uint64_t)s.whole << 32) | s.frac;
    int f = m;
    while (f < count) {
        // Frames whose sample lies inside the data: every sample up to the
        // last one is played before the wrap.
        uint64_t here = ((uint64_t)p->pos << 32) | p->fraction;
        uint64_t end = (uint64_t)len << 32;
        // Division rounded up. With 10 samples, position 8 and a step of 1.5, 2.0 samples remain
        // and 2 frames fit, at 8 and 9.5; the position then is 11 and wraps to 1. The position is
        // below len here, so at least one frame fits and the loop advances.
        uint64_t avail = (end - here + step64 - 1) / step64;
        int n = count - f;
        if (avail < (uint64_t)n)
            n = (int)avail;
        // At exactly one sample per frame the fraction cannot change, so the samples are read in a
        // straight run.
        if (s.whole == 1 && s.frac == 0) {
            const unsigned char *src = d + p->pos;
            for (int i = 0; i < n; i++)
                acc[f + i] += t[src[i]];
            p->pos += (uint32_t)n;
        } else {
            for (int i = 0; i < n; i++) {
                acc[f + i] += t[d[p->pos]];
                step_advance(p, s);
            }
        }
        f += n;
        if (p->pos >= len && part_wrap(p))
            return;
    }
}

}  // namespace

// Drops the list heads without unlinking anything, so no voice may be linked when this runs. The
// mix writes frames entries to each accumulator in use, and twice that many output bytes in
// stereo.
void vexa_mixer_init(VexaMixer *mixer, int rate, int frames, int stereo, int budget) {
    mixer->rate = rate;
    mixer->frames = frames;
    mixer->stereo = stereo ? 1 : 0;
    mixer->budget = budget < 0 ? 0 : budget;
    for (int i = 0; i < 32; i++) {
        mixer->left_lists[i] = nullptr;
        mixer->right_lists[i] = nullptr;
    }
}

// Detaches every playing voice but frees none; the voices remain their holders' to free. A right
// part may be met before its left one. It is then unlinked alone, and the flags are cleared once
// the left part's level is reached.
void vexa_mixer_release_voices(VexaMixer *mixer) {
    for (int i = 0; i < 32; i++) {
        while (VexaVoicePart *p = mixer->left_lists[i]) {
            VexaVoice *v = p->voice;
            voice_unlink(v);
            v->flags &= ~(VEXA_VOICE_PLAYING | VEXA_VOICE_RESTART | VEXA_VOICE_FINISHED);
            v->left.last_level = v->right.last_level = 0;
        }
        while (VexaVoicePart *p = mixer->right_lists[i])
            part_unlink(p);
    }
}

const signed char *vexa_mixer_level_table(int level) {
    if (level < 0 || level > 31)
        return nullptr;
    return level_tables().t[level];
}

void vexa_mixer_levels(int volume, int pan, int *left, int *right) {
    uint32_t v = (uint32_t)volume;
    *left = (int)(((uint32_t)(0x7fff - pan) * v) >> 26);
    *right = (int)((v * (uint32_t)(pan + 0x8000)) >> 26);
}

VexaVoice *vexa_mixer_sound_create(VexaMixer *mixer, int n, const unsigned char *samples, int rate) {
    level_tables();
    if (!mixer || n <= 0 || rate < 0 || mixer->rate <= 0)
        return nullptr;
    // In 64 bits: a 24 KB sound at 88320 Hz already overflows 32.
    int64_t len = rate ? (int64_t)n * mixer->rate / rate : n;
    if (len <= 0 || len > INT_MAX - 64)
        return nullptr;
    // Header and samples share one block, so a single free releases both.
    VexaVoiceData *data = (VexaVoiceData *)malloc(sizeof(VexaVoiceData) + (size_t)len);
    VexaVoice *v = (VexaVoice *)calloc(1, sizeof(VexaVoice));
    if (!data || !v) {
        free(data);
        free(v);
        return nullptr;
    }
    data->refs = 1;
    data->length = (int)len;
    data->samples = (unsigned char *)(data + 1);
    if (!samples) {
        memset(data->samples, 128, (size_t)len);
    } else {
        // Nearest earlier sample, stepping with a remainder.
        int64_t src = 0, rem = 0;
        // src equals k * n / len rounded down, which stays below n for every k. In the 100 to 200
        // case rem reaches len on every second pass, so each source sample is used twice.
        for (int64_t k = 0; k < len; k++) {
            data->samples[k] = samples[src];
            rem += n;
            while (rem >= len) {
                rem -= len;
                src++;
            }
        }
    }
    v->left.voice = v;
    v->right.voice = v;
    v->mixer = mixer;
    v->data = data;
    v->data_rate = mixer->rate;
    v->frequency = mixer->rate;
    v->flags = mixer->stereo ? VEXA_VOICE_PAN : 0;
    v->volume = 0x7fff;
    v->pan = 0;
    vexa_mixer_sound_set_volume(v, 0x7fff);
    // Without VEXA_VOICE_PAN this turns the pan into -0x8000, which gives the left side, the only
    // one mixed, its full range of levels.
    vexa_mixer_sound_set_pan(v, 0);
    vexa_mixer_sound_set_loop(v, 0);
    return v;
}

VexaVoice *vexa_mixer_sound_duplicate(VexaVoice *voice) {
    if (!voice)
        return nullptr;
    VexaVoice *v = (VexaVoice *)malloc(sizeof(VexaVoice));
    if (!v)
        return nullptr;
    *v = *voice;
    // The plain copy also took the original's play state and list links. These must be reset, or
    // unlinking the duplicate would alter the original's lists. Volume, pan, levels, frequency and
    // the loop flag carry over.
    v->flags &= ~(VEXA_VOICE_PLAYING | VEXA_VOICE_RESTART | VEXA_VOICE_FINISHED);
    for (VexaVoicePart *p : {&v->left, &v->right}) {
        p->voice = v;
        p->next = nullptr;
        p->prev_next = nullptr;
        p->last_level = 0;
    }
    // The samples are shared, so a write through either voice is heard in both.
    v->data->refs++;
    return v;
}

void vexa_mixer_sound_free(VexaVoice *voice) {
    if (!voice)
        return;
    if (voice->flags & VEXA_VOICE_PLAYING)
        voice_unlink(voice);
    if (--voice->data->refs <= 0)
        free(voice->data);
    free(voice);
}

// Only marks the voice; part_mix does the rewind. Clearing VEXA_VOICE_FINISHED cancels a stop that
// no mix has handled yet, and a voice that is already playing must not be linked twice.
int vexa_mixer_sound_play(VexaVoice *voice) {
    voice->flags &= ~VEXA_VOICE_FINISHED;
    voice->flags |= VEXA_VOICE_RESTART;
    if (!(voice->flags & VEXA_VOICE_PLAYING)) {
        voice->flags |= VEXA_VOICE_PLAYING;
        voice_link(voice);
    }
    return 1;
}

// The voice stays linked until the next mix, which fades it out at a crossing and then removes it.
void vexa_mixer_sound_stop(VexaVoice *voice) {
    if (voice->flags & VEXA_VOICE_PLAYING)
        voice->flags |= VEXA_VOICE_FINISHED;
}

int vexa_mixer_sound_set_frequency(VexaVoice *voice, int hz) {
    voice->frequency = hz < 1 ? 1 : hz;
    return 1;
}

int vexa_mixer_sound_set_volume(VexaVoice *voice, int volume) {
    voice->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    voice_set_levels(voice);
    return 1;
}

int vexa_mixer_sound_set_pan(VexaVoice *voice, int pan) {
    // A pan of -0x8000 makes the factors in vexa_mixer_levels 0xffff and 0, so full volume gives
    // levels 31 and 0. A centred pan gives 15 and 15.
    if (pan < -0x8000 || !(voice->flags & VEXA_VOICE_PAN))
        voice->pan = -0x8000;
    else
        voice->pan = pan > 0x7fff ? 0x7fff : pan;
    voice_set_levels(voice);
    return 1;
}

// Only bit 0 counts. The flag is read when a part reaches the end of the samples, so a change
// applies to a voice that is already playing.
int vexa_mixer_sound_set_loop(VexaVoice *voice, int flag) {
    if (flag & 1)
        voice->flags |= VEXA_VOICE_LOOP;
    else
        voice->flags &= ~VEXA_VOICE_LOOP;
    return 1;
}

// Counted in samples at the mixer's rate, not at the rate passed on creation. A play that has not
// been mixed yet reports 0.
int vexa_mixer_sound_position(VexaVoice *voice) {
    if ((voice->flags & VEXA_VOICE_PLAYING) && !(voice->flags & VEXA_VOICE_RESTART))
        return (int)voice->left.pos;
    return 0;
}

int vexa_mixer_sound_write(VexaVoice *voice, int n, const void *bytes, int offset) {
    int kept;
    vexa_audio_ring_write(voice->data->samples, voice->data->length, bytes, n, offset, &kept);
    return 1;
}

void vexa_mixer_mix(VexaMixer *mixer) {
    int count = mixer->frames;
    memset(mixer->left_acc, 0, sizeof(int32_t) * (size_t)count);
    if (mixer->stereo)
        memset(mixer->right_acc, 0, sizeof(int32_t) * (size_t)count);

    int budget = mixer->budget;
    // Loudest level first, so the budget goes to the parts that matter most. Each audible side
    // costs one, so a voice heard on both sides costs two. Level 0 costs nothing.
    for (int i = 31; i >= 0; i--) {
        VexaVoicePart *l = mixer->left_lists[i];
        VexaVoicePart *r = mixer->right_lists[i];
        while (l || r) {
            if (l) {
                int audible = budget > 0 && i >= 1;
                budget -= audible;
                part_mix(l, mixer->left_acc, count, audible);
                l = l->next;
            }
            if (r) {
                int audible = budget > 0 && i >= 1;
                budget -= audible;
                part_mix(r, mixer->right_acc, count, audible);
                r = r->next;
            }
        }
    }

    // A separate pass, because the two sides of a voice can sit at different levels and both must
    // see the same flags. Every playing voice has its left part in one of these lists, so the
    // right lists need no walk.
    for (int i = 0; i < 32; i++) {
        VexaVoicePart *p = mixer->left_lists[i];
        while (p) {
            // Read before voice_unlink, which clears the link.
            VexaVoicePart *next = p->next;
            VexaVoice *v = p->voice;
            v->flags &= ~VEXA_VOICE_RESTART;
            // The sides may have waited for their crossings for different times, so after each
            // block the right one takes over the left one's position.
            v->right.pos = v->left.pos;
            v->right.fraction = v->left.fraction;
            if (v->flags & VEXA_VOICE_FINISHED) {
                v->flags &= ~(VEXA_VOICE_FINISHED | VEXA_VOICE_PLAYING);
                voice_unlink(v);
                // Nothing of it is sounding any more: a later play starts
                // cleanly instead of waiting for a crossing at the start.
                v->left.last_level = v->right.last_level = 0;
            }
            p = next;
        }
    }

    // Sums are clamped only here, after all voices are added. Two samples of 122 make 244, held to
    // 127 and stored as 255; silence is stored as 128.
    unsigned char *out = mixer->output;
    if (mixer->stereo) {
        for (int k = 0; k < count; k++) {
            int32_t a = mixer->left_acc[k], b = mixer->right_acc[k];
            out[2 * k] = (unsigned char)((a < -128 ? -128 : a > 127 ? 127 : a) + 128);
            out[2 * k + 1] = (unsigned char)((b < -128 ? -128 : b > 127 ? 127 : b) + 128);
        }
    } else {
        for (int k = 0; k < count; k++) {
            int32_t a = mixer->left_acc[k];
            out[k] = (unsigned char)((a < -128 ? -128 : a > 127 ? 127 : a) + 128);
        }
    }
}
