// The lines typed (or scanned) on standard input while the station runs, read on a thread of its
// own so the station's loop never waits for them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mira {

class StdinLines {
  public:
    // Starts the reading thread. It reads the system's handle directly (not through stdio, whose
    // lock the program's exit would wait for) and ends at the end of the input; the program may
    // end while it waits for a line.
    void Start();
    // The whole lines read since the last call, without their line ends.
    std::vector<std::string> Take();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace mira
