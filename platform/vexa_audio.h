// The audio driver table and its front end.
#pragma once
