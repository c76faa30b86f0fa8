// The station's progress on a text stream: each adapter's port, stage and percentage. On a
// terminal one line per adapter in flight, rewritten in place; otherwise a plain line per event,
// for a log file or a pipe. The adapters' runs may call it from their own threads: each call is
// written whole, one at a time.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace mira {

class StationView {
  public:
    // terminal: out is a terminal that takes ANSI cursor movement (on Windows, a console with
    // virtual terminal processing on), so the adapters' lines are rewritten in place; each is
    // cut to width - 1 columns, so that none wraps and moving back up over them stays exact.
    StationView(std::FILE* out, bool terminal, int width = 80)
        : out_(out), terminal_(terminal), width_(width < 20 ? 20 : width) {}

    // The adapter on port is at stage ("Writing firmware", the words without a percentage), and
    // percent of it (0 to 100; negative for a stage that has none). Without a terminal a line is
    // printed when the stage changes, and while it lasts at each tenth of its percentage:
    // "1-2.3: Writing firmware 40 %".
    void Update(const std::string& port, const std::string& stage, int percent = -1);

    // The unit on port is over: "1-2.3: " + text ("passed in 12.3 s", "failed: <cause>") is
    // printed whole and stays; the adapter's live line goes.
    void Finish(const std::string& port, const std::string& text);

    // A line of the station's own ("index fetched again: v2.32", the tally), printed whole above
    // the live lines.
    void Note(const std::string& text);

  private:
    struct Live {
        std::string port, stage;
        int percent = -1;
    };
    void Print(const std::string& line);  // a whole line that stays
    void Redraw();
    std::string LiveText(const Live& live) const;

    std::FILE* out_;
    bool terminal_;
    int width_;
    std::mutex mutex_;
    std::vector<Live> live_;  // in the order the adapters appeared
    int drawn_ = 0;           // live lines on the screen below the last whole line
};

// text cut to at most columns characters (UTF-8 sequences are kept whole, each counted as one).
std::string CutToColumns(const std::string& text, int columns);

}  // namespace mira
