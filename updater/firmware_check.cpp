#include "updater/firmware_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/context.h"
#include "base/own_files.h"
#include "firmware/hex_image.h"
#include "firmware/hex_strict.h"
#include "loader/loader_packets.h"

namespace mira {
namespace {

constexpr std::uintmax_t kTextLimit = 4u << 20;  // the download's own bound

FirmwareInHand Verdict(FirmwareVerdict v, std::string detail = {}) {
    FirmwareInHand f;
    f.verdict = v;
    f.detail = std::move(detail);
    return f;
}

}  // namespace

FirmwareInHand CheckFirmwareInHand(Context& ctx, const Catalogue& catalogue) {
    // A fetch whose index failed in the window is not "done" (the update asks again), but it
    // was made: what it found is judged all the same.
    if (catalogue.Fetching()) return Verdict(FirmwareVerdict::NotFetched);
    const CatalogueResult& found = catalogue.Found();
    const bool local = found.reach == CatalogueReach::LocalFile;
    switch (found.reach) {
        case CatalogueReach::NotTried:
            return Verdict(FirmwareVerdict::NotFetched);
        case CatalogueReach::NoServer:
            return Verdict(FirmwareVerdict::NoServer);
        case CatalogueReach::Unreachable:
            return Verdict(FirmwareVerdict::Unreachable, found.downloadError);
        case CatalogueReach::Refused:
            return Verdict(FirmwareVerdict::TrustUnknown, found.downloadError);
        case CatalogueReach::ServerRefused:
            return Verdict(FirmwareVerdict::ServerRefused, found.downloadError);
        default:
            break;
    }
    // Nothing the maker did not sign is read further.
    if (!found.signatureError.empty())
        return Verdict(FirmwareVerdict::NotSigned, found.signatureError);
    if (!found.statementError.empty())
        return Verdict(FirmwareVerdict::StatementRefused, found.statementError);
    const std::filesystem::path path(
        std::u8string(found.firmwarePath.begin(), found.firmwarePath.end()));
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A file of that name that this updater did not make is the user's, never the firmware.
    if (ec || size > kTextLimit || !IsOwnFile(found.firmwarePath))
        return Verdict(local ? FirmwareVerdict::LocalRefused : FirmwareVerdict::NotDownloaded,
                       found.downloadError);

    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const StrictHex strict = ReadHexStrict(text);
    for (const HexNote& note : strict.notes)
        if (note.kind != HexNote::Difference)
            return Verdict(local                          ? FirmwareVerdict::LocalRefused
                           : note.kind == HexNote::Layout ? FirmwareVerdict::NotLoadable
                                                          : FirmwareVerdict::Damaged,
                           DescribeNote(note));

    HexImage image;
    if (!BuildHexImage(ctx, text, kFwSourceFile, image))
        return Verdict(local ? FirmwareVerdict::LocalRefused : FirmwareVerdict::NotLoadable);
    FirmwareInHand f;
    f.length = image.dataTotalLen;
    f.imageSum = ImageSum16(image);
    f.expectedSum = static_cast<uint16_t>(found.expectedSum);
    if (image.dataTotalLen < static_cast<int32_t>(kFirstPacketData) ||
        image.dataTotalLen > static_cast<int32_t>(kLargestLoaderImage)) {
        f.verdict = local ? FirmwareVerdict::LocalRefused : FirmwareVerdict::NotLoadable;
        f.detail = "the image holds " + std::to_string(image.dataTotalLen) +
                   " bytes; the loader takes 48 to 131071";
        return f;
    }
    // A chosen file is its own yardstick: its sum is the one the final check compares.
    if (local) {
        f.verdict = FirmwareVerdict::Ready;
        return f;
    }
    if (found.expectedSum == 0)
        f.verdict = FirmwareVerdict::NoChecksum;
    else if (f.imageSum != f.expectedSum)
        f.verdict = FirmwareVerdict::SumDisagrees;
    else
        f.verdict = FirmwareVerdict::Ready;
    return f;
}

}  // namespace mira
