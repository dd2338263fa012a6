#pragma once
// Handing memory that the program has freed back to the system.
//
// The allocator keeps what a burst of work freed (a run over many files leaves some tens of
// MB) for reuse, so the resident size of an idle program stays at its peak. Calling this once
// the burst is over returns the free pages of every heap. It takes a moment over a large heap
// and changes nothing the program holds: call it when idle, not in a loop. Any thread.

namespace dovrel::util {

void give_back_free_memory();

}  // namespace dovrel::util
