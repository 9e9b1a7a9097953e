// qel::Machine construction and end: the CPU side joined to the board's bus,
// and taken off the board again when the machine goes.
#include "runtime/machine/machine.h"

#include "runtime/board/hardware.h"

namespace qel {
void detach_machine_from_board(Machine& m);

Machine::Machine(uint64_t ram_size) : GuestCpu(ram_size) { board = &board_link(); }

Machine::~Machine() { detach_machine_from_board(*this); }

}  // namespace qel
