// Program entry: hands the build's own data digest to the data check and runs
// the game.
#include "core/stream.h"
#include "shell/startup.h"

extern const char *const game_data_digest_hex;

int main(int argc, char **argv) {
    fs_expected_game_digest = game_data_digest_hex;
    return game_main(argc, argv);
}
