// The shared physics world. The library's error, debug and message reports
// go to the log so that a solver complaint is never silent.
#include "sim/physics_world.h"
#include "platform/vexa_log.h"
#include <cstdarg>
#include <cstdio>

dWorldID physics_world = nullptr;
dJointGroupID physics_contacts = nullptr;

namespace {

void physics_report(int errnum, const char *msg, va_list ap) {
    char text[1024];
    vsnprintf(text, sizeof text, msg, ap);
    vexa_log("physics (%d): %s\n", errnum, text);
}

}  // namespace

void physics_world_create() {
    if (physics_world) return;
    dInitODE2(0);
    dSetErrorHandler(physics_report);
    dSetDebugHandler(physics_report);
    dSetMessageHandler(physics_report);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    physics_contacts = dJointGroupCreate(0);
}

void physics_world_destroy() {
    if (!physics_world) return;
    dJointGroupDestroy(physics_contacts);
    dWorldDestroy(physics_world);
    physics_contacts = nullptr;
    physics_world = nullptr;
    dCloseODE();
}
