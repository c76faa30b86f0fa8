// A MIRA adapter played through /dev/uhid, for the tests that run the real HID stack in a VM.
//
// It is one of two USB identities at a time, as the real adapter is:
//   the chip loader (0416:A316): no report IDs, 64-byte packets both ways. It counts packets
//     itself (CMD_SYNC_PACKNO sets the count) and answers each with the 16-bit sum of its 64
//     bytes (reply bytes 0-1) and the count, the packet's number + 1 while in step (bytes 4-7).
//     CMD_UPDATE_APROM writes from 0 for the length in bytes 12-15, its first 48 bytes from
//     bytes 16-63; continuation packets (command 0) append 56 bytes; once the length is written,
//     replies to transfer packets carry the 16-bit sum of the written bytes in bytes 8-9.
//     CMD_GET_VERSION answers with the version in byte 8; CMD_RUN_APROM starts the application.
//   the application (2F7B:0EF1): 32-byte output reports with report ID 0x05 (checksum checked),
//     64-byte input reports with report ID 0x01 streamed while someone has it open, status in
//     byte 4: a few busy reports (0x80) after each open, then 0xC0. StartA (05 03 01 41 4A)
//     restarts it into the loader.
// Changing identity destroys the uhid device and creates the other one after a delay, so the
// host sees the adapter leave the bus and come back.
//
// Usage: uhid_adapter [--start loader|app] [--switch-ms N] [--drop-packet N] [--version V]
//                     [--flash-out FILE] [--events FILE] [--busy-reports N] [--period-ms N]
//                     [--phys TEXT] [--verbose]
// --drop-packet N: the first loader packet numbered N is taken but never answered.
// --flash-out FILE: the written image, replaced whole each time a transfer completes.
// --events FILE: one line per identity change and command, for the tests to check.
// --phys TEXT: the physical-path string (HID_PHYS, default "uhid-adapter") of both identities: it
//   stays the same across the switch as a real adapter's USB port does, and tells several
//   adapters at once apart.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum Identity { NONE, LOADER, APP };

enum {
    CMD_UPDATE_APROM = 0xA0,
    CMD_SYNC_PACKNO = 0xA4,
    CMD_GET_VERSION = 0xA6,
    CMD_RUN_APROM = 0xAB,
    FLASH_SIZE = 256 * 1024,
    PACKET = 64,
};

// Vendor-defined collection, no report IDs: 64 bytes in, 64 bytes out.
static const uint8_t kLoaderDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page, application
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,  // input 64
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,  // output 64
    0xC0,
};

// Report 0x01 in (1 + 63 bytes), report 0x05 out (1 + 31 bytes).
static const uint8_t kAppDescriptor[] = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                                      // vendor
    0x85, 0x01,                                                                    // report 1
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,  // input 63
    0x85, 0x05,                                                                    // report 5
    0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x1F, 0x91, 0x02,  // output 31
    0xC0,
};

static struct {
    enum Identity start;
    int switchMs;
    long dropPacket;  // -1: answer every packet
    int version;
    const char* flashOut;
    const char* eventsPath;
    int busyReports;
    int periodMs;
    const char* phys;
    int verbose;
} opt = {LOADER, 1000, -1, 0x2E, NULL, NULL, 3, 10, "uhid-adapter", 0};

static int uhid = -1;
static enum Identity current = NONE;
static enum Identity pending = NONE;  // identity to create once pendingAtMs has come
static uint64_t pendingAtMs;
static FILE* events;

// Loader state: its packet counter and the image being written.
static uint32_t loaderPackNo;
static uint8_t flash[FLASH_SIZE];
static uint32_t updateLen, written;
static uint16_t writtenSum;
static int updating;

// Application state: how many hidraw opens there are, and the stream of status reports.
static int appOpen;
static int busyLeft;
static uint64_t nextReportMs;

static volatile sig_atomic_t stopRequested;

static uint64_t NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static void Event(const char* fmt, ...) {
    va_list ap;
    if (events) {
        va_start(ap, fmt);
        vfprintf(events, fmt, ap);
        va_end(ap);
        fputc('\n', events);
        fflush(events);
    }
    if (opt.verbose) {
        fprintf(stderr, "uhid_adapter: ");
        va_start(ap, fmt);
        vfprintf(stderr, fmt, ap);
        va_end(ap);
        fputc('\n', stderr);
    }
}

static void Die(const char* what) {
    fprintf(stderr, "uhid_adapter: %s: %s\n", what, strerror(errno));
    exit(2);
}

static void Send(const struct uhid_event* ev) {
    ssize_t n = write(uhid, ev, sizeof(*ev));
    if (n != (ssize_t)sizeof(*ev)) Die("write /dev/uhid");
}

static void Create(enum Identity id) {
    uhid = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (uhid < 0) Die("open /dev/uhid");
    struct uhid_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = UHID_CREATE2;
    struct uhid_create2_req* c = &ev.u.create2;
    c->bus = BUS_USB;
    if (id == LOADER) {
        snprintf((char*)c->name, sizeof(c->name), "Nuvoton ISP HID loader");
        c->vendor = 0x0416;
        c->product = 0xA316;
        memcpy(c->rd_data, kLoaderDescriptor, sizeof(kLoaderDescriptor));
        c->rd_size = sizeof(kLoaderDescriptor);
        loaderPackNo = 0;
        updating = 0;
    } else {
        snprintf((char*)c->name, sizeof(c->name), "Quarn MIRA adapter");
        c->vendor = 0x2F7B;
        c->product = 0x0EF1;
        memcpy(c->rd_data, kAppDescriptor, sizeof(kAppDescriptor));
        c->rd_size = sizeof(kAppDescriptor);
        appOpen = 0;
    }
    snprintf((char*)c->phys, sizeof(c->phys), "%s", opt.phys);
    c->version = 0x0100;
    Send(&ev);
    current = id;
    Event("create %s", id == LOADER ? "loader" : "app");
}

static void Destroy(void) {
    if (uhid < 0) return;
    struct uhid_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = UHID_DESTROY;
    Send(&ev);
    close(uhid);
    uhid = -1;
    Event("destroy %s", current == LOADER ? "loader" : "app");
    current = NONE;
}

// Leaves the bus now and comes back as `next` after the switch delay.
static void SwitchTo(enum Identity next) {
    Destroy();
    pending = next;
    pendingAtMs = NowMs() + (uint64_t)opt.switchMs;
}

static void Input(const uint8_t* data, size_t len) {
    struct uhid_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = UHID_INPUT2;
    ev.u.input2.size = (uint16_t)len;
    memcpy(ev.u.input2.data, data, len);
    Send(&ev);
}

static uint32_t Le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static void WriteFlashFile(void) {
    if (!opt.flashOut) return;
    char tmp[512];
    snprintf(tmp, sizeof(tmp), "%s.part", opt.flashOut);
    FILE* f = fopen(tmp, "wb");
    if (!f) Die("open flash file");
    if (fwrite(flash, 1, written, f) != written || fclose(f) != 0) Die("write flash file");
    if (rename(tmp, opt.flashOut) != 0) Die("rename flash file");
}

// Programs up to n bytes at the write position, never past the announced length.
static void Program(const uint8_t* data, uint32_t n) {
    if (!updating) return;
    if (n > updateLen - written) n = updateLen - written;
    for (uint32_t i = 0; i < n; ++i) {
        flash[written + i] = data[i];
        writtenSum = (uint16_t)(writtenSum + data[i]);
    }
    written += n;
    if (written == updateLen) {
        updating = 0;
        Event("loader complete len=%u sum=%04x", updateLen, writtenSum);
        WriteFlashFile();
    }
}

static void LoaderPacket(const uint8_t* p) {
    uint32_t cmd = Le32(p);
    uint32_t number = Le32(p + 4);
    uint16_t sum = 0;
    for (int i = 0; i < PACKET; ++i) sum = (uint16_t)(sum + p[i]);

    // The loader counts packets itself: a sync sets the count, every packet advances it, and
    // the reply carries the count, which is the packet's number plus one while both are in step.
    if (cmd == CMD_SYNC_PACKNO) {
        loaderPackNo = Le32(p + 8);
        Event("loader sync %u", loaderPackNo);
    }
    ++loaderPackNo;

    uint8_t reply[PACKET];
    memset(reply, 0, sizeof(reply));
    int answer = 1;
    switch (cmd) {
        case CMD_UPDATE_APROM: {
            uint32_t start = Le32(p + 8);
            updateLen = Le32(p + 12);
            if (updateLen > FLASH_SIZE) updateLen = FLASH_SIZE;
            written = 0;
            writtenSum = 0;
            updating = 1;
            Event("loader update start=%u len=%u", start, updateLen);
            Program(p + 16, 48);
            break;
        }
        case 0:
            Program(p + 8, 56);
            break;
        case CMD_GET_VERSION:
            reply[8] = (uint8_t)opt.version;
            Event("loader version");
            break;
        case CMD_RUN_APROM:
            Event("loader run_aprom");
            SwitchTo(APP);
            return;
        case CMD_SYNC_PACKNO:
            break;
        default:
            Event("loader unknown command %08x", cmd);
            break;
    }
    reply[0] = (uint8_t)sum;
    reply[1] = (uint8_t)(sum >> 8);
    PutLe32(reply + 4, loaderPackNo);
    // Once the announced length is written, every reply to a transfer packet carries the sum of
    // what was written.
    if ((cmd == 0 || cmd == CMD_UPDATE_APROM) && updateLen && !updating && written == updateLen) {
        reply[8] = (uint8_t)writtenSum;
        reply[9] = (uint8_t)(writtenSum >> 8);
    }
    ++loaderPackNo;
    if ((long)number == opt.dropPacket) {
        Event("loader drop %u", number);
        opt.dropPacket = -1;
        answer = 0;
    }
    if (answer) Input(reply, sizeof(reply));
}

static void AppOutput(const uint8_t* r, size_t len) {
    if (len < 3 || r[0] != 0x05) {
        Event("app unexpected output len=%zu id=%02x", len, len ? r[0] : 0);
        return;
    }
    uint8_t code = r[1], n = r[2];
    uint16_t sum = 0;
    if ((size_t)n + 5 > len) {
        Event("app bad length %u", n);
        return;
    }
    for (size_t i = 0; i < 3u + n; ++i) sum = (uint16_t)(sum + r[i]);
    uint16_t got = (uint16_t)(r[3 + n] | r[4 + n] << 8);
    if (sum != got) {
        Event("app bad checksum cmd=%02x %04x!=%04x", code, got, sum);
        return;
    }
    uint8_t arg = n ? r[3] : 0;
    Event("app cmd %02x %02x len=%zu", code, arg, len);
    if (code == 0x03 && arg == 0x41) SwitchTo(LOADER);  // StartA: restart into the loader
}

static void AppStream(void) {
    uint8_t report[64];
    memset(report, 0, sizeof(report));
    report[0] = 0x01;
    // A few busy reports after each open, so status waits have to look past them.
    report[4] = busyLeft > 0 ? 0x80 : 0xC0;
    if (busyLeft > 0) --busyLeft;
    Input(report, sizeof(report));
}

static void HandleEvent(void) {
    struct uhid_event ev;
    memset(&ev, 0, sizeof(ev));
    ssize_t n = read(uhid, &ev, sizeof(ev));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        Die("read /dev/uhid");
    }
    if (n == 0) return;
    switch (ev.type) {
        case UHID_OPEN:
            if (current == APP && appOpen++ == 0) {
                busyLeft = opt.busyReports;
                nextReportMs = NowMs();
            }
            break;
        case UHID_CLOSE:
            if (current == APP && appOpen > 0) --appOpen;
            break;
        case UHID_OUTPUT: {
            const uint8_t* d = ev.u.output.data;
            size_t len = ev.u.output.size;
            if (current == LOADER) {
                // The host's write carries the report ID 0 in front of the 64-byte packet.
                if (len == PACKET + 1) ++d, --len;
                if (len != PACKET) {
                    Event("loader unexpected output len=%zu", len);
                    break;
                }
                LoaderPacket(d);
            } else if (current == APP) {
                AppOutput(d, len);
            }
            break;
        }
        case UHID_GET_REPORT: {
            struct uhid_event r;
            memset(&r, 0, sizeof(r));
            r.type = UHID_GET_REPORT_REPLY;
            r.u.get_report_reply.id = ev.u.get_report.id;
            r.u.get_report_reply.err = EIO;  // no feature reports
            Send(&r);
            break;
        }
        case UHID_SET_REPORT: {
            struct uhid_event r;
            memset(&r, 0, sizeof(r));
            r.type = UHID_SET_REPORT_REPLY;
            r.u.set_report_reply.id = ev.u.set_report.id;
            r.u.set_report_reply.err = EIO;
            Send(&r);
            break;
        }
        default:
            break;
    }
}

static void OnSignal(int sig) {
    (void)sig;
    stopRequested = 1;
}

static long Number(const char* s) {
    char* end;
    long v = strtol(s, &end, 0);
    if (*s == '\0' || *end != '\0') {
        fprintf(stderr, "uhid_adapter: not a number: %s\n", s);
        exit(2);
    }
    return v;
}

static void ParseArgs(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(a, "--verbose")) {
            opt.verbose = 1;
            continue;
        }
        if (!v) {
            fprintf(stderr, "uhid_adapter: %s needs a value\n", a);
            exit(2);
        }
        ++i;
        if (!strcmp(a, "--start")) {
            opt.start = !strcmp(v, "app") ? APP : LOADER;
        } else if (!strcmp(a, "--switch-ms")) {
            opt.switchMs = (int)Number(v);
        } else if (!strcmp(a, "--drop-packet")) {
            opt.dropPacket = Number(v);
        } else if (!strcmp(a, "--version")) {
            opt.version = (int)Number(v);
        } else if (!strcmp(a, "--flash-out")) {
            opt.flashOut = v;
        } else if (!strcmp(a, "--events")) {
            opt.eventsPath = v;
        } else if (!strcmp(a, "--busy-reports")) {
            opt.busyReports = (int)Number(v);
        } else if (!strcmp(a, "--period-ms")) {
            opt.periodMs = (int)Number(v);
        } else if (!strcmp(a, "--phys")) {
            opt.phys = v;
        } else {
            fprintf(stderr, "uhid_adapter: unknown option %s\n", a);
            exit(2);
        }
    }
}

int main(int argc, char** argv) {
    ParseArgs(argc, argv);
    if (opt.eventsPath) {
        events = fopen(opt.eventsPath, "a");
        if (!events) Die("open events file");
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    Create(opt.start);
    while (!stopRequested) {
        uint64_t now = NowMs();
        if (pending != NONE && now >= pendingAtMs) {
            Create(pending);
            pending = NONE;
        }
        int streaming = current == APP && appOpen > 0;
        if (streaming && now >= nextReportMs) {
            AppStream();
            nextReportMs = now + (uint64_t)opt.periodMs;
        }
        int timeout = -1;
        if (pending != NONE) timeout = (int)(pendingAtMs > now ? pendingAtMs - now : 0);
        if (streaming) {
            int t = (int)(nextReportMs > now ? nextReportMs - now : 0);
            if (timeout < 0 || t < timeout) timeout = t;
        }
        struct pollfd pfd = {uhid, POLLIN, 0};
        int r = poll(&pfd, uhid >= 0 ? 1 : 0, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            Die("poll");
        }
        if (r > 0 && (pfd.revents & POLLIN)) HandleEvent();
    }
    Destroy();
    Event("stop");
    return 0;
}
