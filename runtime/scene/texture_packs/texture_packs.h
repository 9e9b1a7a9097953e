// High-definition texture packs: optional folders of pictures beside the
// program that stand in for the game's small textures (at most 256 x 256).
// A texture is named by its content (texture_key.h); a pack's index.txt
// lists the keys it serves (pack_index.h), and a picture is exactly 4 or 8
// times the texture's size (pack_images.h).
//
// Packs, relative to the program's folder:
//   hd_textures (or $QEL_TEXTURE_DIR)      world textures
//   hd_hud (or $QEL_HUD_TEXTURE_DIR)       head-up display textures
//   character_textures/<character name>    one player character's outfit, the
//                                          name being the game-disk model folder
//                                          such as "players/sor/yel00"
//   character_textures/monsters/<any>      monster packs, merged, the folder
//                                          whose name sorts first winning a key
// A world or HUD pack may instead hold versions in subfolders and a file
// CURRENT whose first line names the active one.
//
// Every operation may be called from any thread. Indices are read once per
// revision under their cache's mutex and shared read-only; pictures are
// decoded on the calling thread without a lock. Packs are outside input:
// see pack_limits.h for what they may cost and pack_report.h for the lines
// that refuse them. Nothing here throws for missing or bad data: the caller
// keeps the game's own texture.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/scene/texture_packs/pack_index.h"

namespace qel::textures {

// World replacements (also the character and monster packs): on until the
// run sets them from its renderer record (set_switches_of), then as its
// settings ask.
extern std::atomic<bool> enabled;
// HUD replacements likewise.
extern std::atomic<bool> hud_enabled;
// Starts at 1; raised whenever a switch changes, so that every cached index
// is read again at its next use and holders of prepared textures redo them.
extern std::atomic<std::uint64_t> revision;
// Pictures loaded; the first of each kind prints its activation line.
// process-wide: counts of the replacements every reader of the process took, for the report
extern std::atomic<std::uint64_t> hits;
extern std::atomic<std::uint64_t> hud_hits;

// Sets a switch and raises `revision` when its value changed (the settings
// menu's step); returns whether it changed.
bool set_enabled(bool hud, bool on);
// Both switches from a run's renderer record (QEL_HD_TEXTURES and QEL_HD_HUD;
// an option the record leaves unset is on), raising `revision` where one
// changed. The run sets them at its start, before any picture is drawn.
void set_switches_of(const RendererRecord& record);

// The folder the packs are looked for in; empty (the default) is the
// program's own folder, or the current folder when that cannot be read.
void set_program_folder(std::filesystem::path folder);
std::filesystem::path program_folder();

// The active world or HUD pack folder, empty when there is none.
std::filesystem::path pack_path(bool hud);

// The cached index of the world or HUD pack (never null).
std::shared_ptr<const Index> index(bool hud);
// The cached index of a player character's outfit pack; null for a name that
// does not begin with "players/" or holds a character outside a-z, 0-9, "_",
// "-" and "/". "players/sor/yel00" falls back to yellow-sorceress when its
// own folder lists nothing.
std::shared_ptr<const Index> character_index(const std::string& name);
// The merged index of all monster folders (never null).
std::shared_ptr<const Index> monster_index();

// The replacement of a width x height RGBA8 game texture: looks in the
// character's pack (world textures with a character name), then the monster
// packs (world textures), then the world or HUD pack. On success `out` holds
// (width x scale) x (height x scale) RGBA8 texels and, when `scale` is given,
// the scale (4, or 8 which only a caller passing `scale` accepts).
bool replacement(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out,
                 bool hud, std::uint32_t* scale, const std::string& character);
// Loads the picture of one key from `from` (null: the world or HUD pack).
bool replacement_key(const std::string& key, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out,
                     bool hud, std::uint32_t* scale, const Index* from);

// HUD aliases: replacement keys that stand in for HUD textures, by a 64-bit
// key that the renderer and the provider agree on.
using HudAliasMap = std::map<std::uint64_t, std::string>;
// Makes one capture's alias map from the 8 MiB guest RAM image (null: none).
using HudAliasProvider = std::shared_ptr<const HudAliasMap> (*)(const std::uint8_t* ram, std::size_t size);
// process-wide: the HUD aliases of the texture packs, which the board's picture and the renderer read without a run
extern std::atomic<bool> hud_alias_active;
extern std::atomic<HudAliasProvider> hud_alias_provider;
// Replaces the table (an empty map clears it).
void set_hud_aliases(HudAliasMap aliases);
// The replacement key for a HUD key; empty for key 0 or when there is none.
std::string hud_alias(std::uint64_t key);

}  // namespace qel::textures
