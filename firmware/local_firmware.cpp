#include "firmware/local_firmware.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/context.h"
#include "base/file_open.h"
#include "base/fresh_file.h"
#include "base/own_files.h"
#include "base/regular_file.h"
#include "firmware/hex_image.h"
#include "firmware/hex_strict.h"

namespace mira {
namespace {

int RefuseFile(Context& ctx, const std::string& path, const std::string& why) {
    RemoveOwnFile("tmp.hex");
    // The next step is the reader's (another file chosen in the window, another option on a
    // terminal): the box's advice says it.
    const std::string text =
        "The firmware file " + path + " " + why + ". Nothing was written to the adapter.";
    ctx.trace.LogOutside((" " + text + "\n").c_str());
    ctx.notices.Show("ERROR (firmware)", text.c_str(), FailureCause::FirmwareFileUnusable);
    return 0;
}

}  // namespace

std::string ReadFirmwareFileText(const std::string& path, std::string& text) {
    std::string why;
    switch (ReadRegularFile(path, kFirmwareTextLimit, text, why)) {
        case RegularFileRead::Done:
            return {};
        case RegularFileRead::NotRegular:
            return "it is no regular file (a device, a pipe or a socket): name a HEX file";
        case RegularFileRead::TooLarge:
            return "it is larger than 4 MiB, more than any firmware text: name a HEX file";
        case RegularFileRead::CannotOpen:
        case RegularFileRead::ReadError:
            break;
    }
    return why;
}

std::string LocalFirmwareLabel(const std::string& path) {
    return "Firmware file\n" + Utf8FromPath(PathFromUtf8(path).filename());
}

int UseLocalFirmware(Context& ctx, const std::string& path, uint32_t& expectedSum,
                     std::string& refusal) {
    auto Refuse = [&ctx, &path, &refusal](const std::string& what) {
        refusal = what;
        return RefuseFile(ctx, path, what);
    };
    std::string text, why;
    switch (ReadRegularFile(path, kFirmwareTextLimit, text, why)) {
        case RegularFileRead::Done:
            break;
        case RegularFileRead::NotRegular:
            return Refuse("is no regular file (a device, a pipe or a socket)");
        case RegularFileRead::TooLarge:
            return Refuse("is larger than 4 MiB");
        case RegularFileRead::CannotOpen:
        case RegularFileRead::ReadError:
            return Refuse("cannot be read (" + why + ")");
    }
    // The user's own file is damaged: no download to try again, the file itself needs mending.
    const StrictHex strict = ReadHexStrict(text);
    for (const HexNote& note : strict.notes) {
        if (note.kind == HexNote::Layout)
            return Refuse("does not hold its data one after another from address 0 (" +
                          DescribeNote(note) + "): fix or replace it");
        if (note.kind != HexNote::Difference)
            return Refuse("is damaged (" + DescribeNote(note) + "): fix or replace it");
    }

    // A copy from an earlier start of the run goes first; a tmp.hex of the user's stays.
    if (!RemoveOwnFile("tmp.hex") && !IsOwnFile("tmp.hex"))
        return Refuse("cannot be copied into the working folder: " + LeftAloneText({"tmp.hex"}));
    std::FILE* out = CreateExclusiveFile("tmp.hex");
    if (out) RecordOwnFile("tmp.hex");
    int error = out ? 0 : errno;
    if (out && std::fwrite(text.data(), 1, text.size(), out) != text.size()) error = errno;
    if (out && std::fclose(out) != 0 && error == 0) error = errno;
#ifdef EDQUOT
    if (error == EDQUOT) error = ENOSPC;  // the user's share of the disk is full
#endif
    if (error == ENOSPC)
        return Refuse(
            "cannot be copied into the working folder: its disk is full; free some "
            "space there or use another --work-dir");
    if (error != 0)
        return Refuse("cannot be copied into the working folder (" +
                      std::string(std::strerror(error)) + ")");

    HexImage image;
    if (!ReadHexFile(ctx, "tmp.hex", image) || image.dataTotalLen == 0)
        return Refuse("holds no firmware the adapter's loader can take");
    // The file's own sum, whatever its value: 0x0000 here is a sum, not "none given".
    expectedSum = ImageSum16(image);
    // The user's file name is outside text; the bold figures are the updater's own.
    ctx.trace.LogOutside((" --firmware " + path).c_str());
    ctx.trace.Trace(": <b>%ld bytes, 16-bit sum 0x%04x</b>\n",
                    static_cast<long>(image.dataTotalLen), static_cast<unsigned>(expectedSum));
    return 1;
}

}  // namespace mira
