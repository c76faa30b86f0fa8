// The adapter's own version: the report it gives when asked who it is (startB), as
// --command device-info prints it, and whether it already runs the catalogue's firmware.
#include <cctype>
#include <cstring>

#include "adapter/adapter_reports.h"
#include "base/deadline.h"
#include "updater/version_guard.h"
#include "updater/wizard.h"
#include "usb/open_device.h"
#include "usb/report_io.h"

namespace mira {

namespace {

// The welcome page's wait for the report, in reads short enough for the window to keep
// answering between them.
constexpr uint32_t kAdapterReportWaitMs = 1000;
constexpr int kReadSliceMs = 50;

}  // namespace

std::string AdapterVersionOf(const std::string& report) {
    std::string last;
    size_t at = 0;
    while (at < report.size()) {
        while (at < report.size() && std::isspace(static_cast<unsigned char>(report[at]))) ++at;
        size_t end = at;
        while (end < report.size() && !std::isspace(static_cast<unsigned char>(report[end]))) ++end;
        const std::string word = report.substr(at, end - at);
        // vN.N or vN.N.N: two or three numbers.
        const auto numbers = word.empty() || word[0] != 'v' ? std::nullopt : VersionNumbers(word);
        if (numbers && (numbers->size() == 2 || numbers->size() == 3)) last = word;
        at = end;
    }
    return last;
}

void Wizard::ReadAdapterReport() {
    view.adapterReport.clear();
    AdapterSession& a = sessions.adapter;
    if (!a.adapterDevice) return;
    const auto* code = reinterpret_cast<const uint8_t*>(kModelCode);
    if (!a.SendAdapterCommand(a.adapterDevice, CODE_START_B, code, kModelCodeLen)) return;
    std::memset(a.adapterRx, 0, sizeof a.adapterRx);
    const Deadline deadline(ctx_.clock, kAdapterReportWaitMs);
    for (;;) {
        const HidReadResult r = ReadReport(a.adapterDevice, a.adapterRx, sizeof a.adapterRx,
                                           static_cast<int>(deadline.RemainingMs(kReadSliceMs)));
        if (r.status == HidReadStatus::Ok) break;
        if (r.status == HidReadStatus::Error || deadline.RemainingMs() == 0) {
            ctx_.trace.Log(" the adapter gave no report of what it runs\n");
            return;
        }
        ctx_.pump.PumpMessages();
    }
    // Byte 0 is the report's ID; the text follows, padded with zeros.
    std::string text;
    for (size_t i = 1; i < sizeof a.adapterRx && a.adapterRx[i] != 0; ++i)
        text += static_cast<char>(a.adapterRx[i]);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Only printable ASCII is shown, and nothing the log's HTML would read as markup: the report
    // is the device's, not ours.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e ||
            std::strchr("<>&", c))
            c = '?';
    view.adapterReport = text;
    ctx_.trace.Log((" the adapter runs " + text + "\n").c_str());
}

bool Wizard::AdapterUpToDate() const {
    if (!catalogue.LocalFirmware().empty()) return false;  // a file of the user's: no version
    const auto running = VersionNumbers(AdapterVersionOf(view.adapterReport));
    const auto offered = VersionNumbers(catalogue.Found().catalogueVersion);
    return running && offered && CompareVersions(*running, *offered) == 0;
}

bool Wizard::AdapterAlreadyUpToDate() {
    // In its loader the adapter cannot say what it runs.
    if (SearchInto(ctx_, sessions.loader.aCodeDevice, VIDPID_LDROM)) return false;
    if (!SearchInto(ctx_, sessions.adapter.adapterDevice, VIDPID_MIRA)) return false;
    ReadAdapterReport();
    return AdapterUpToDate();
}

}  // namespace mira
