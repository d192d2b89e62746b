// The objects standing on a track: billboards (camera-facing sprites) and
// statues (placed models with an optional collision shape), their orientation
// on the terrain, the 8 x 8 object grid through which the bike collisions
// find nearby statues, and the "billboards" and "statues" files. The text
// writers run without a window, so the data generator uses them too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/util.h"
#include "terrain/terrain.h"

struct Mesh;
struct CollisionShape;
struct Stream;

struct Billboard {
    float x, y, z;       // y = ground height + offset, set when added
    float height;
    float offset;        // above the ground
    float width;
    float sort_key;      // written by the world draw when it sorts
    TextureId texture;
    uint8_t colour[4];   // r, g, b, a; 255 each by default
    // The '@' texture name as given (interned), null for none: what the
    // saver writes, so a texture that failed to load is not lost on save.
    const char *texture_name;
};

// Angles of this or more mark a statue that turns toward the camera; at
// STATUE_UPRIGHT_ANGLE or less the statue stands upright on any slope.
const float STATUE_FACING_ANGLE = 3.25f;
const float STATUE_UPRIGHT_ANGLE = -6.283185307f;

struct Statue {
    Mesh *model;             // first mesh of its chain, or null
    CollisionShape *shape;   // private instance (free()), or null
    TextureId diffuse, normal, specular;
    float x, y, z;           // y = ground height + offset
    float offset;
    float angle;
    float orientation[9];    // row-major; columns: local x, up, forward in world space
    float facing_distance;   // 2^angle for a camera-facing statue, else 0
    int last_contact;        // tick of the last rider contact
    // The '@' names as given (interned), null for none; the saver writes them.
    const char *model_name, *texture_name, *shape_name;
};

enum { OBJECT_GRID_SIDE = 8, OBJECT_GRID_CELLS = 64 };

// Cells of statue indices over the central 75 % of the terrain, row-major
// (cell = column + 8 x row).
struct ObjectGrid {
    DynArray cells[OBJECT_GRID_CELLS];
};

// The per-track lists (made by track_load, freed by track_unload).
extern DynArray track_billboards;      // of Billboard
extern DynArray track_billboard_sort;  // 2 ints per billboard, for the world draw
extern DynArray track_statues;         // of Statue
extern ObjectGrid object_grid;
// List sizes before the "billboards" and "statues" files were read: only the
// entries from these on are the track's own (saved, edited).
extern int first_file_billboard;
extern int first_file_statue;

// Creates the lists and grid cells empty (capacity 16); frees any earlier.
void track_objects_create();
// Frees the grid cells, each statue's shape instance and the lists.
void track_objects_free();

// Splits a "#rrggbb#name" colour prefix: 1 with the colour and the rest of
// the name, else 0 (the name is a plain texture name).
int billboard_colour_prefix(const char *name, uint8_t rgb[3], const char **rest);
// Adds a billboard at (x, ground + offset, z); the texture name may carry a
// colour prefix and may be null. Returns its index (the last index when the
// list could not grow).
int billboard_add(float x, float offset, float z, float height, float width, const char *texture_name);
// Adds a statue; each name may be null. Returns its index (the last index
// when the list could not grow).
int statue_add(float x, float offset, float z, float angle, const char *model_name, const char *texture_name,
               const char *shape_name);
// Re-seats a statue after a terrain edit: y and orientation from the ground.
void statue_update_height(int statue);
// The statue rotation at (x, z) for `angle` (see the special angles above).
void object_orient_on_terrain(float out[9], float x, float z, float angle);

// Grid cell (0..7) of a world coordinate on a terrain of that world size.
int object_grid_cell(float v, float world_size);
void object_grid_insert(int statue);
void object_grid_rebuild();

// Readers: stop at the first entry that does not give every value. Entries
// with numbers that are not finite are dropped with a warning.
void billboards_load(const char *path);
void billboards_read(Stream *s);
void statues_load(const char *path);
void statues_read(Stream *s);
// Write "@" + track_name + "/billboards" or "/statues" with the entries from
// the first file object on; 0 after "Can't open 'billboards'\n" or
// "Can't open 'statues'\n".
int billboards_save();
int statues_save();

// One entry of a file as text is made of (names as written; empty = "null"
// for statues).
struct BillboardEntry {
    float x, offset, z, height, width;
    uint8_t colour[3];   // 255, 255, 255 writes no prefix
    std::string texture;
};
struct StatueEntry {
    float x, offset, z, angle;
    std::string model, texture, shape;
};
// The files' text, exactly as the savers write it.
std::string billboards_format(const std::vector<BillboardEntry> &entries);
std::string statues_format(const std::vector<StatueEntry> &entries);
