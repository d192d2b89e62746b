// The GL side of loading a track: the loading screen shown while it loads
// and the track's fog.
#pragma once

// Installs the track loader's drawing hooks; called once the window is open.
void track_gfx_install();
