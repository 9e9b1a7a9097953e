// Test helpers: a switch record's text fields, each read alone from a lookup
// holding its variable only, keep the word as given (empty too) while the
// record's other text fields stay unset; its presence switches are on for
// any word, empty and "0" too.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::test {

template <class Record>
struct TextSwitch {
    const char* variable;
    std::optional<std::string> Record::*field;
};

template <class Record, class Read>
void expect_each_text_alone(std::span<const TextSwitch<Record>> texts, Read read,
                            std::initializer_list<const char*> values) {
    for (const TextSwitch<Record>& t : texts) {
        EXPECT_FALSE((read(lookup_in({})).*t.field).has_value()) << t.variable;
        for (const char* value : values) {
            const std::map<std::string, std::string> words = {{t.variable, value}};
            const Record s = read(lookup_in(words));
            EXPECT_EQ(s.*t.field, std::optional<std::string>(value)) << t.variable << "=" << value;
            for (const TextSwitch<Record>& other : texts) {
                if (other.field != t.field) {
                    EXPECT_FALSE((s.*other.field).has_value()) << t.variable << " sets " << other.variable;
                }
            }
        }
    }
}

template <class Record>
struct PresenceSwitch {
    const char* variable;
    bool Record::*field;
};

template <class Record, class Read>
void expect_each_presence_on(std::span<const PresenceSwitch<Record>> switches, Read read) {
    for (const PresenceSwitch<Record>& p : switches) {
        EXPECT_FALSE(read(lookup_in({})).*p.field) << p.variable;
        for (const char* value : {"", "0", "1"}) {
            const std::map<std::string, std::string> words = {{p.variable, value}};
            EXPECT_TRUE(read(lookup_in(words)).*p.field) << p.variable << "=" << value;
        }
    }
}

}  // namespace qel::test
