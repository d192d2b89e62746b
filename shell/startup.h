// Program start-up and shutdown: the whole run of the game from its command
// line to its exit code.
#pragma once

int game_main(int argc, char **argv);
