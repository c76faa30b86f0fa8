// Provisional: a hidapi round trip with the virtual loader, to prove the VM rig.
#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>

// Opens the first listed loader and times 200 write and read pairs, one at a time. Any failed step
// prints a FAIL line and returns 1.
int main() {
    if (hid_init() != 0) return 1;
    hid_device_info* list = hid_enumerate(0x0416, 0xA316);
    if (!list) {
        std::printf("FAIL roundtrip: loader not enumerated\n");
        return 1;
    }
    std::printf("enumerated %s bus=%d if=%d\n", list->path, (int)list->bus_type,
                list->interface_number);
    // The path belongs to the list, so the device is opened before the list is freed.
    hid_device* d = hid_open_path(list->path);
    hid_free_enumeration(list);
    if (!d) {
        std::printf("FAIL roundtrip: open\n");
        return 1;
    }
    const int n = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        // Byte 0 is the report id, 0 for a device without numbered reports; hid_write counts it,
        // hence 65 written but 64 read back.
        unsigned char out[65] = {0, 0xA6};
        out[5] = (unsigned char)i;
        if (hid_write(d, out, sizeof out) != 65) {
            std::printf("FAIL roundtrip: write %d\n", i);
            return 1;
        }
        unsigned char in[65] = {};
        int r = hid_read_timeout(d, in, sizeof in, 2000);
        // A timeout gives 0 and an error -1, so both end the run here.
        if (r != 64) {
            std::printf("FAIL roundtrip: read %d -> %d\n", i, r);
            return 1;
        }
    }
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    std::printf("roundtrip: %d reports, %.1f us each\n", n, (double)us / n);
    hid_close(d);
    std::printf("PASS roundtrip\n");
    return 0;
}
