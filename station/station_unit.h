// One unit's run on a thread of its own: its own context (its trace in its own log, its own
// notices and progress, a view of the bus that holds only its port), its own run object doing the
// update's steps with the image in hand, and its outcome as a record for station.csv.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "firmware/hex_image.h"
#include "station/station_record.h"
#include "updater/update_run.h"
#include "usb/hid_bus.h"

namespace mira {

class Clock;
struct Context;

// The firmware in hand: what every unit started now writes. Shared by the runs that use it, so
// a new index taken meanwhile leaves a run in flight its own.
struct StationFirmware {
    HexImage image;
    uint32_t expectedSum = 0;      // what the loader's final check compares
    std::string version;           // the index's version, or the --firmware file's name
    std::string catalogueVersion;  // the index entry's whole version; empty for a file
};

// What a unit's run tells the station, through the queue.
struct UnitEvent {
    std::string port;
    bool finished = false;
    std::string stage;         // the stage's words, without a percentage
    int percent = -1;          // 0 to 100 while writing, else negative
    StationUnitRecord record;  // when finished
};

class UnitQueue {
  public:
    void Push(UnitEvent event);
    std::vector<UnitEvent> Take();

  private:
    std::mutex lock_;
    std::vector<UnitEvent> events_;
};

struct UnitJob {
    std::string port;  // the unit's name: only interfaces listed with it are its own
    // Its line as far as it is known at its start (its start, port, identity, the firmware);
    // the run fills in the rest.
    StationUnitRecord record;
    bool application = false;  // it appeared running its application (not in its loader)
    std::shared_ptr<const StationFirmware> firmware;
    HidBus* bus = nullptr;  // the station's StationBus
    Clock* clock = nullptr;
    bool allowOlder = false;
    std::string logPath;  // its own trace log
    UnitQueue* queue = nullptr;
};

// The update's steps for one unit on ctx with the image in hand: identification, the switch into
// the loader, the write and the restart. The reported final sum goes into record; the result is
// the unit's outcome (its pass, its cause).
RunResult UpdateUnit(Context& ctx, const StationFirmware& firmware, StationUnitRecord& record);

// The unit's whole run, on its own thread: stage events as it goes, then one finished event. A
// unit that appeared in its application first tells its own model and version (adapterBefore).
void RunUnit(const UnitJob& job);

// A port as part of a file name: every character but letters, digits, '.', '-' and '_' becomes
// '_' ("1-2.3" stays, "usb-0000:00:14.0-2/input0" -> "usb-0000_00_14.0-2_input0").
std::string FileSafePort(const std::string& port);

}  // namespace mira
