// The one physics world every bike lives in, and the group of one-step
// contact joints that the contact model fills and the race step empties
// after each world step. Created once at start-up, destroyed at shutdown.
#pragma once
#include <ode/ode.h>

extern dWorldID physics_world;
extern dJointGroupID physics_contacts;

// Starts the physics library, makes the world with gravity (0, -32, 0) ft/s^2
// and the contact group, and routes the library's messages into the log.
// Safe to call again once destroyed.
void physics_world_create();
// Frees the world and the group and closes the library.
void physics_world_destroy();
