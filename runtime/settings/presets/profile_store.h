// Named settings profiles: whole sets of PC settings stored as files of their
// own ("qel_profile.<slug>.ini") beside the settings file.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

struct SettingsProfile {
    std::string name;
    std::string path;
    std::string error;  // empty for a valid profile
};

class ProfileStore {
public:
    static constexpr const char* kHeader = "# QEL settings profile: ";

    // Trims blanks and checks the name rules; throws std::invalid_argument.
    static std::string clean_name(const std::string& name);
    // The file-name form of a name: lower-case letters and digits, hex for
    // non-ASCII bytes, single dashes between words; "profile" when empty.
    static std::string slug(const std::string& name);
    // The part of a record a profile stores: no kept unknown lines,
    // quality_source "player".
    static PcSettings stored_part(const PcSettings& settings);
    static bool same(const PcSettings& a, const PcSettings& b);

    // `settings_path` is the settings file; the profiles live in its folder.
    // An empty path leaves profiles unavailable.
    explicit ProfileStore(std::string settings_path);

    std::string path_of(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<SettingsProfile> list() const;
    void save(const std::string& name, const PcSettings& settings, bool replace) const;
    PcSettings load(const std::string& name) const;
    void rename(const std::string& old_name, const std::string& new_name) const;
    void remove(const std::string& name) const;

    std::string folder;
};

}  // namespace qel
