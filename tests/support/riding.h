// A headless riding harness for tests: one bike in the shared physics world
// on the current terrain, stepped tick by tick in the order the race step
// uses for one bike (terrain contacts, world step, contact group emptied,
// the bike's own step), with scripted controls, a few measures and printed
// telemetry. Test code only.
#pragma once
#include <ode/ode.h>
#include <functional>
#include <string>
#include <vector>

struct Bike;

// A flat terrain of 257 x 257 samples 2 ft apart (512 ft across) at the
// given height, with one dirt material, made the current terrain. Freed by
// riding_terrain_free (also when the terrain was loaded from a track).
void riding_flat_terrain(float height);
void riding_terrain_free();

// Routes the log into a file of its own, so that a test can read back what
// the physics library reported.
struct RidingLog {
    std::string path;
    explicit RidingLog(const std::string &path);
    ~RidingLog();
    // Closes the log and returns its lines from the physics library.
    std::vector<std::string> physics_lines();
};

struct RidingState {
    int tick;
    float position[3];  // frame body
    float speed;        // frame body, ft/s
    float forward_speed;
    float rear_wheel_speed;  // rim speed of the rear wheel, ft/s
    float lean;
    float fork;         // slider position
    float swingarm;     // hinge angle
    float rpm;
    int gear;
    int crash_counter;
    bool finite;        // every body's pose and velocity is a number
};

struct RidingHarness {
    Bike *bike = nullptr;
    int tick = 0;
    int telemetry_every = 0;  // ticks between printed lines, 0 for none
    // Called before every tick's contacts: the scripted rider.
    std::function<void(RidingHarness &)> script;

    // Makes the physics world when there is none (and frees it at the end
    // when it made it), and a bike of the model standing on the terrain at
    // (x, z), heading along -z.
    explicit RidingHarness(const char *model, float x = 256, float z = 256);
    ~RidingHarness();
    RidingHarness(const RidingHarness &) = delete;
    RidingHarness &operator=(const RidingHarness &) = delete;

    // Moves the bike so that its lower tyre clears the ground by `clearance`.
    void place(float x, float z, float clearance);
    // Turns the whole bike about the vertical through its frame so that it
    // heads along (sin yaw, 0, -cos yaw) (yaw 0: along -z).
    void turn(float yaw);
    // Rolls the whole bike about its forward axis through the frame by
    // `angle`: positive leans it to the left (body_lean_angle gives the
    // angle back).
    void lean(float angle);
    void step();
    // Steps n ticks; stops early (false) when a pose stops being a number.
    bool run(int ticks);
    RidingState state() const;
    void print_state(const char *label) const;

private:
    bool own_world = false;
    void rotate_about_frame(const dReal axis[3], double angle);
};
