// Damaged UART idle-state captures: seeded mutations of a whole capture are
// installed or refused with the UART's error, within the allocation limits.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/board/uart/uart16550.h"
#include "tests/board/uart/uart_capture_fixture.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;

TEST(UartFuzz, IdleStates) {
    Uart16550 uart(8'333'333, 100'000'000);
    fz::Plan plan;
    plan.seed = 301;
    plan.edits = 150;
    fz::run("UART idle state", fz::text_mutations(test::render(test::idle_capture()), plan, 120),
            [&](const fz::Bytes& b) {
                return fz::refused_by<std::invalid_argument>([&] {
                    uart.load_idle_state(reinterpret_cast<const char*>(b.data()), b.size());
                });
            });
}

}  // namespace
}  // namespace qel
