// Test helper: a switch record's text fields, each read alone from a lookup
// holding its variable only, keep the word as given (empty too) while the
// record's other text fields stay unset.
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

}  // namespace qel::test
