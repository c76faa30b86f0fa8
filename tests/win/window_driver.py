"""Drives mira-updater.exe's window under Wine on an X display (Xvfb) as a person would: pointer
clicks with xdotool, pictures of the screen with xwd, read here without any imaging library.

  window_driver.py check RUNNER EXE KEEP_DIR   the update from START to FINISH, checked
  window_driver.py keys RUNNER EXE KEEP_DIR    the same with the keyboard: the focus on START,
                                               Tab round the page's controls and the panel's,
                                               Space presses START, Enter FINISH
  window_driver.py dpi RUNNER EXE KEEP_DIR     the same at 144 DPI, in a prefix of its own
  window_driver.py silent RUNNER EXE KEEP_DIR  a firmware server that never answers: the page
                                               says it is contacted, Ctrl+Shift+E still works
  window_driver.py station RUNNER EXE KEEP_DIR three simulated adapters on the station page,
                                               opened from the engineering panel, all passed
  window_driver.py silent-loader RUNNER EXE KEEP_DIR
                                               the loader's 5 s of silence: the window paints
                                               and answers; the page behind the error box
                                               agrees with it
  window_driver.py shots RUNNER EXE OUT_DIR    a picture of each page, for a person to judge

RUNNER runs a Windows program (scripts/wine-run). Run it under xvfb-run with a 24-bit screen of
at least 800x600. With no window manager Wine places the window at the screen's top left and its
640x480 client area at (3, 22). Every wait is bounded; the program is ended if a check fails.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CLIENT_X, CLIENT_Y = 3, 22
SCALE = 1.0  # screen pixels per page unit: 1.5 at 144 DPI
BUTTON = (511, 415, 119, 53)  # the main button (1007), in client coordinates
BADGE = (188, 90, 264, 242)  # the result picture of Complete and Failed
BAR = (100, 390, 440, 8)  # the progress bar (1000)


class Screen:
    """One picture of the root window: rows of RGB bytes."""

    def __init__(self, data):
        f = struct.unpack(">25I", data[:100])
        header, self.w, self.h, bpp, stride, ncolours = f[0], f[4], f[5], f[11], f[12], f[19]
        # Xvfb's 24-bit screens give 3 bytes a pixel in rows padded to 4 bytes a pixel.
        n = bpp // 8
        start = header + ncolours * 12
        self.rows = []
        for y in range(self.h):
            row = data[start + y * stride : start + y * stride + self.w * n]
            rgb = bytearray(self.w * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::n], row[1::n], row[0::n]
            self.rows.append(bytes(rgb))

    @staticmethod
    def grab():
        out = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=20,
                             check=True)
        return Screen(out.stdout)

    def pixel(self, x, y):
        r = self.rows[y]
        return r[3 * x], r[3 * x + 1], r[3 * x + 2]

    def count(self, rect, test):
        """Pixels of rect (page units) that pass test(r, g, b)."""
        x0, y0, w, h = (round(v * SCALE) for v in rect)
        return sum(
            1
            for y in range(CLIENT_Y + y0, CLIENT_Y + y0 + h)
            for x in range(CLIENT_X + x0, CLIENT_X + x0 + w)
            if test(*self.pixel(x, y))
        )

    def save_png(self, path, rect=None):
        """The whole screen, or rect in client coordinates."""
        x0, y0, w, h = (0, 0, self.w, self.h) if rect is None else (
            CLIENT_X + rect[0], CLIENT_Y + rect[1], rect[2], rect[3])
        raw = b"".join(b"\0" + self.rows[y][3 * x0 : 3 * (x0 + w)] for y in range(y0, y0 + h))

        def chunk(kind, body):
            crc = zlib.crc32(kind + body) & 0xFFFFFFFF
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def blue(r, g, b):  # the main button's face
    return b > 150 and b > r + 60


def green(r, g, b):  # the success badge, the progress bar
    return g > r + 60 and g > b + 60


def white(r, g, b):
    return min(r, g, b) > 220


WINDOW = (0, 0, 640, 480)
TITLE = (200, 335, 240, 35)  # "Complete" / "Failed" under the badge
CHOOSE = (15, 344, 170, 22)  # "Choose firmware…" and "Firmware server…" on the welcome page
SERVER = (15, 370, 170, 22)
PANEL_FIRST = (20, 35, 196, 40)  # the engineering panel's first button


class Failure(Exception):
    pass


class Program:
    """mira-updater.exe with the simulated adapter, working in a folder of its own."""

    def __init__(self, runner, exe, work, *args, simulate="--simulate"):
        self.work = work
        env = dict(os.environ, MIRA_WORK_DIR=work, WINEDEBUG="-all")
        self.out = open(os.path.join(work, "stdout.txt"), "wb")
        self.err = open(os.path.join(work, "stderr.txt"), "wb")
        runner, exe = os.path.abspath(runner), os.path.abspath(exe)
        self.proc = subprocess.Popen([runner, exe, simulate, *args], env=env, cwd=work,
                                     stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL)

    def log(self):
        try:
            with open(os.path.join(self.work, "log.htm"), "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def painted(self, status):
        return f"OnPaint(), STATUS_OF_PNG:{status}<" in self.log()

    def wait(self, what, test, seconds, every=0.2):
        """Waits until test() holds; fails after seconds, or when the program ended early."""
        end = time.monotonic() + seconds
        while True:
            result = test()
            if result:
                return result
            if self.proc.poll() is not None:
                raise Failure(f"{what}: the program ended with {self.proc.returncode} first")
            if time.monotonic() > end:
                raise Failure(f"{what}: not within {seconds} s")
            time.sleep(every)

    def wait_screen(self, what, test, seconds):
        """Waits for a picture of the screen that passes test(screen); returns it."""
        return self.wait(what, lambda: (lambda s: s if test(s) else None)(Screen.grab()), seconds,
                         every=0.3)

    def end(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def show_output(self):
        """Prints the tail of what the program wrote to its standard output and error."""
        self.out.flush(), self.err.flush()
        for name in ("stdout.txt", "stderr.txt"):
            with open(os.path.join(self.work, name), "rb") as f:
                text = f.read().decode("utf-8", "replace").strip()
            if text:
                print(f"the program's {name[:-4]}:\n{text[-2000:]}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=20)


def fresh_wine_session():
    """Ends the prefix's Wine session, if one runs. A session first started without a display (the
    headless tests before this one) keeps a desktop with no graphics driver, on which a window
    cannot be made: the program then ends at once with status 1. The next Wine program starts a
    session on this display."""
    # The prefix scripts/wine-run uses when none is set, never the user's own ~/.wine.
    prefix = os.environ.get("WINEPREFIX") or os.path.join(
        os.environ.get("TMPDIR", "/tmp"), f"mira-wine-{os.getuid()}")
    env = dict(os.environ, WINEPREFIX=prefix)
    for flag in ("-k", "-w"):
        subprocess.run(["wineserver", flag], env=env, timeout=60, stderr=subprocess.DEVNULL)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], timeout=20, check=True)


def click(x, y):
    """A pointer click at page units."""
    xdotool("mousemove", CLIENT_X + round(x * SCALE), CLIENT_Y + round(y * SCALE), "click", "1")


def key(name):
    xdotool("key", name)


def click_button():
    click(BUTTON[0] + BUTTON[2] // 2, BUTTON[1] + BUTTON[3] // 2)


def button_shown(s):
    return s.count(BUTTON, blue) > BUTTON[2] * BUTTON[3] * SCALE * SCALE // 3


def start_offered(p):
    # The welcome page is painted, then START shows once the adapter's loader is found.
    p.wait("the welcome page", lambda: p.painted(-2), 90)
    return p.wait_screen("START", button_shown, 30)


def complete_shown(s):
    badge = s.count(BADGE, green)
    return badge > 10000 and s.count(TITLE, white) > 150 and s.count(BAR, green) == 0


def focus_frame(r, g, b):  # the light frame of a focused small button
    return abs(r - 150) < 30 and abs(g - 200) < 30 and b > 225


def framed(s, rect):
    return s.count(rect, focus_frame) > 300


def pixels(s, rect):
    x0, y0, w, h = (round(v * SCALE) for v in rect)
    return [s.rows[CLIENT_Y + y][3 * (CLIENT_X + x0) : 3 * (CLIENT_X + x0 + w)]
            for y in range(y0, y0 + h)]


def ringed(s):
    """START's focus ring: a light line along the top of the plate, inside its edge (the plate
    itself is no lighter than (101, 173, 248) there)."""
    x, y, w, _ = BUTTON
    strip = (x + 20, y + 2, w - 40, 6)
    return s.count(strip, lambda r, g, b: r > 160 and g > 205 and b > 245) > (w - 40) * SCALE // 2


def tab_round(p):
    """START has the focus when it shows; Tab goes round the shown controls in order, Shift+Tab
    back, and each shows that it has the focus: the small buttons a light frame, START a ring."""
    # The focus follows the page from the program's message queue, after START is painted: on a
    # busy machine its ring can come a moment after START itself.
    first = p.wait_screen("the focus ring on START once it shows", ringed, 10)
    if framed(first, CHOOSE) or framed(first, SERVER):
        raise Failure("a small button shows the focus when START shows")
    start_focused = pixels(first, BUTTON)

    def after(name, what, test):
        key(name)
        return p.wait_screen(what, test, 10)

    s = after("Tab", "Tab to Choose firmware", lambda s: framed(s, CHOOSE) and not framed(s, SERVER))
    if pixels(s, BUTTON) == start_focused:
        raise Failure("START looks the same with and without the focus")
    after("Tab", "Tab to Firmware server", lambda s: framed(s, SERVER) and not framed(s, CHOOSE))
    after("Tab", "Tab back to START",
          lambda s: not framed(s, SERVER) and pixels(s, BUTTON) == start_focused)
    after("shift+Tab", "Shift+Tab to Firmware server", lambda s: framed(s, SERVER))
    after("Tab", "Tab to START", lambda s: pixels(s, BUTTON) == start_focused)
    # With the panel shown its buttons follow START; hidden again, the focus is START's.
    key("ctrl+shift+e")
    time.sleep(0.5)
    after("Tab", "Tab to the panel's first button", lambda s: framed(s, PANEL_FIRST))
    after("ctrl+shift+e", "the focus back on START once the panel hides",
          lambda s: pixels(s, BUTTON) == start_focused)


def keep_evidence(error, screen, p, keep):
    """A failed check: the last screen and log.htm kept under keep, the program's output shown."""
    (screen or Screen.grab()).save_png(os.path.join(keep, "last-screen.png"))
    with open(os.path.join(keep, "log.htm"), "w", encoding="latin-1") as f:
        f.write(p.log())
    print(f"FAIL: {error} (the screen and log.htm are in {keep})")
    p.show_output()
    return 1


def check(runner, exe, keep, keys=False):
    """Welcome, a click on START, Complete painted, a click on FINISH, exit 0. With keys: the
    focus on START and Tab round the controls, Space presses START, Enter presses FINISH."""
    os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="mira-window-")
    fresh_wine_session()
    p = Program(runner, exe, work)
    screen = None
    try:
        screen = start_offered(p)
        if keys:
            tab_round(p)
            key("space")
        else:
            click_button()
        p.wait("the update to start", lambda: p.painted(0), 30)
        p.wait("Complete in the trace", lambda: p.painted(20), 120)
        screen = p.wait_screen("the Complete page on the screen", complete_shown, 20)
        if "<h1>transfered A code, Done</h1>" not in p.log():
            raise Failure("the log lacks the transfer's end")
        if keys:
            key("Return")  # FINISH has the focus
        else:
            click_button()
        status = p.end(30)
        if status is None:
            raise Failure("the program did not end within 30 s of FINISH")
        if status != 0:
            raise Failure(f"the program ended with {status}, not 0")
        if " end: the update is complete" not in p.log():
            raise Failure("the log lacks its end line")
    except (Failure, subprocess.SubprocessError) as e:
        return keep_evidence(e, screen, p, keep)
    finally:
        p.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("the focus on START, Tab round the page and the panel, START pressed with Space, "
          "Complete painted, FINISH pressed with Enter, exit 0"
          if keys else "START clicked, Complete painted, FINISH clicked, exit 0")
    return 0


def page_box(s):
    """The bounding box (x, y, w, h) of what is not black on the screen: the page."""
    rows = [y for y in range(s.h) if max(s.rows[y]) > 6]
    cols = [x for x in range(s.w) if any(max(s.pixel(x, y)) > 6 for y in rows[:: 8])]
    if not rows or not cols:
        return 0, 0, 0, 0  # nothing shown yet
    return cols[0], rows[0], cols[-1] - cols[0] + 1, rows[-1] - rows[0] + 1


def dpi(runner, exe, keep):
    """At 144 DPI (LogPixels in a prefix of its own): the page fills a client area of 960x720,
    the tick box answers a click where the scaled page draws it, START and FINISH are clicked
    where they are drawn, exit 0."""
    global CLIENT_X, CLIENT_Y, SCALE
    os.makedirs(keep, exist_ok=True)
    prefix = tempfile.mkdtemp(prefix="mira-wine-dpi-")
    os.environ["WINEPREFIX"] = prefix
    work = tempfile.mkdtemp(prefix="mira-window-")
    p = None
    screen = None
    try:
        subprocess.run([runner, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", "144", "/f"], timeout=120, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fresh_wine_session()  # the setting is read when a session starts
        p = Program(runner, exe, work)
        p.wait("the welcome page", lambda: p.painted(-2), 90)
        SCALE = 1.5
        # Waited for: a picture taken while the page is being painted may show part of it.
        boxes = []

        def full_size(s):
            boxes.append(page_box(s))
            return abs(boxes[-1][2] - 960) <= 1 and abs(boxes[-1][3] - 720) <= 1

        try:
            screen = p.wait_screen("the page at 960x720", full_size, 30)
        except Failure:
            raise Failure(f"the page is {boxes[-1][2]}x{boxes[-1][3]} on the screen, not 960x720"
                          if boxes else "no picture of the screen")
        x, y, w, h = page_box(screen)
        CLIENT_X, CLIENT_Y = x, y
        screen = p.wait_screen("START at its scaled place", button_shown, 30)
        # The tick box's text turns white when it is ticked.
        text = (42, 443, 200, 16)
        before = screen.count(text, white)
        click(25, 455)
        screen = p.wait_screen("the tick box ticked", lambda s: s.count(text, white) > before + 100,
                               10)
        click_button()
        p.wait("the update to start", lambda: p.painted(0), 30)
        p.wait("Complete in the trace", lambda: p.painted(20), 120)
        screen = p.wait_screen("the Complete page on the screen", complete_shown, 20)
        click_button()
        status = p.end(30)
        if status != 0:
            raise Failure(f"the program ended with {status} after FINISH, not 0")
    except (Failure, subprocess.SubprocessError) as e:
        (screen or Screen.grab()).save_png(os.path.join(keep, "last-screen.png"))
        print(f"FAIL: {e} (the screen is in {keep})")
        if p:
            p.show_output()
        return 1
    finally:
        if p:
            p.kill()
        subprocess.run(["wineserver", "-k"], timeout=60, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(prefix, ignore_errors=True)
    print(f"at 144 DPI: the page {w}x{h}, the tick box, START and FINISH at their scaled places")
    return 0


def shots(runner, exe, out):
    """The pages of a successful run and of a failed one, under out/, named as the Qt ones."""
    os.makedirs(out, exist_ok=True)
    save = lambda s, name, rect=WINDOW: s.save_png(os.path.join(out, name + ".png"), rect)
    work = tempfile.mkdtemp(prefix="mira-shots-")
    fresh_wine_session()
    p = Program(runner, exe, work)
    try:
        p.wait("the welcome page", lambda: p.painted(-2), 90)
        time.sleep(0.5)
        save(Screen.grab(), "1-welcome")
        save(p.wait_screen("START", button_shown, 30), "2-welcome-start")
        # The tick box ticked and START held down (released off the button: no click).
        click(25, 455)
        bx, by = BUTTON[0] + BUTTON[2] // 2, BUTTON[1] + BUTTON[3] // 2
        xdotool("mousemove", CLIENT_X + bx, CLIENT_Y + by, "mousedown", "1")
        time.sleep(0.5)
        save(Screen.grab(), "3-welcome-ticked-start-pressed")
        xdotool("mousemove", CLIENT_X + 300, CLIENT_Y + 200, "mouseup", "1")
        click(25, 455)
        key("ctrl+shift+e")
        time.sleep(1)
        save(Screen.grab(), "4-engineering-panel")
        key("ctrl+shift+e")
        time.sleep(1)
        click_button()
        half = BAR[2] // 2 * BAR[3]
        save(p.wait_screen("the bar half full", lambda s: s.count(BAR, green) >= half * 0.9, 120),
             "5-updating")
        p.wait("Complete", lambda: p.painted(20), 120)
        save(p.wait_screen("Complete on the screen", complete_shown, 20), "6-complete")
        click_button()
        p.end(30)
    finally:
        p.kill()
        shutil.rmtree(work, ignore_errors=True)
    # The loader reports a wrong final sum: the notice, then the failure page. With no window
    # manager Wine leaves a message box owned by another window black, so the notice has no
    # picture here; Enter closes it (the window itself takes Enter for nothing).
    work = tempfile.mkdtemp(prefix="mira-shots-")
    p = Program(runner, exe, work, "--simulate-fault", "wrong-final-sum")
    try:
        start_offered(p)
        click_button()
        p.wait("the update to start", lambda: p.painted(0), 30)

        def failed():
            if p.painted(-1):
                return True
            key("Return")  # closes the notice (BACK has the focus once the page shows)
            return False

        p.wait("Failed in the trace", failed, 60, every=1)
        time.sleep(1)
        save(Screen.grab(), "7-failed")
        key("Escape")
        p.end(20)
    finally:
        p.kill()
        shutil.rmtree(work, ignore_errors=True)
    # The station page: two simulated adapters, the second failing each unit and held after
    # one; a scanner's line being typed; the held row selected; released.
    work = tempfile.mkdtemp(prefix="mira-shots-")
    fresh_wine_session()
    p = Program(runner, exe, work, "--hold-after", "1", "--simulate-fault", "wrong-final-sum@2",
                simulate="--simulate=2")
    try:
        p.wait("the welcome page", lambda: p.painted(-2), 90)
        time.sleep(1)
        key("ctrl+shift+e")
        time.sleep(1)
        click(PANEL_STATION[0] + PANEL_STATION[2] // 2, PANEL_STATION[1] + PANEL_STATION[3] // 2)
        # (The station's own notes go to its log, not to the window's log.htm.)
        p.wait_screen("a port held (its row in amber)", lambda s: s.count(LIST, amber) > 40, 90)
        time.sleep(1)
        xdotool("type", "--delay", "30", "SN 0042")
        time.sleep(1)
        save(Screen.grab(), "8-station-held-and-typing")
        key("Return")
        key("Up")
        time.sleep(1)
        save(Screen.grab(), "9-station-held-row-selected")
        key("Return")
        p.wait_screen("the port released", lambda s: s.count(LIST, amber) < 10, 10)
        time.sleep(1)
        save(Screen.grab(), "10-station-released")
    finally:
        p.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def soft_blue(r, g, b):  # the welcome page's news: "Contacting the firmware server ..."
    return abs(r - 150) < 40 and abs(g - 200) < 40 and b > 215


def skin(r, g, b):  # the welcome picture's hand, which the engineering panel covers
    return r > 200 and g > 150 and r > b + 40


HAND = (245, 110, 70, 140)


def silent(runner, exe, keep):
    """A server that takes the connection and never says a word: the window is up at once, says
    it is contacting the server, and answers Ctrl+Shift+E meanwhile; Escape then stops the fetch
    and the program ends at once, with no box left behind."""
    os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="mira-silent-")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    port = listener.getsockname()[1]
    fresh_wine_session()
    p = Program(runner, exe, work, "--server", f"127.0.0.1:{port}")
    screen = None
    try:
        p.wait("the welcome page", lambda: p.painted(-2), 90)
        screen = p.wait_screen("the note that the server is contacted",
                               lambda s: s.count((15, 160, 200, 50), soft_blue) > 60, 20)
        if "cannot connect" in p.log():
            raise Failure("the connection ended before the page was looked at")
        if screen.count(HAND, skin) < 1000:
            raise Failure("the welcome picture's hand is not where it was looked for")
        key("ctrl+shift+e")
        screen = p.wait_screen("the engineering panel while the server is silent",
                               lambda s: s.count(HAND, skin) < 50, 10)
        key("ctrl+shift+e")
        screen = p.wait_screen("the panel gone again", lambda s: s.count(HAND, skin) > 1000, 10)
        if "cannot connect" in p.log():
            raise Failure("the server's silence ended before the checks")
        key("Escape")
        escaped = time.monotonic()
        status = p.end(10)
        took = time.monotonic() - escaped
        if status is None:
            raise Failure("the program was still running 10 s after Escape")
        # A second for the fetch to stop, and Wine's own time to end a process.
        if took > 2.5:
            raise Failure(f"the program ended {took:.1f} s after Escape, not at once")
        if "the firmware server's fetch is stopped" not in p.log():
            raise Failure("the log does not say the fetch was stopped")
    except (Failure, subprocess.SubprocessError) as e:
        return keep_evidence(e, screen, p, keep)
    finally:
        p.kill()
        listener.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"silent server: the page said it was contacting it, Ctrl+Shift+E answered, "
          f"Escape ended the program {took:.1f} s later")
    return 0


NOTE = (300, 433, 260, 16)  # the update page's amber note: a refused close
WARNING = (10, 430, 60, 16)  # "DO NOT" of "DO NOT remove the converter", in green
STOPPED = (10, 430, 330, 16)  # "The update stopped: the message says why and what to do."


def amber(r, g, b):
    return r > 200 and 150 < g < 230 and b < 140


def pure_green(r, g, b):  # the warning's "DO NOT"
    return g > 200 and r < 80 and b < 80


def panel_button(r, g, b):  # the face of the engineering panel's buttons
    return abs(r - 0x1D) < 8 and abs(g - 0x2D) < 8 and abs(b - 0x44) < 8


def panel_shown(s):
    return s.count(PANEL_FIRST, panel_button) > PANEL_FIRST[2] * PANEL_FIRST[3] * SCALE**2 // 2


def silent_loader(runner, exe, keep):
    """The loader stops answering at its 10th packet and the update waits out its 5 s bound.
    Meanwhile the window paints and answers: Escape is refused (the trace line, the page's amber
    note) and Ctrl+Shift+E shows and hides the engineering panel. Then the error box: the page
    behind it no longer says "DO NOT remove the converter" with the stage, but that the update
    stopped."""
    os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="mira-silent-loader-")
    fresh_wine_session()
    p = Program(runner, exe, work, "--simulate-fault", "silent-loader")
    screen = None
    try:
        start_offered(p)
        click_button()
        p.wait("the update page", lambda: p.painted(0), 30)
        screen = p.wait_screen("the warning under the bar",
                               lambda s: s.count(WARNING, pure_green) > 20, 5)
        key("Escape")
        screen = p.wait_screen("the refused close's note", lambda s: s.count(NOTE, amber) > 40, 4)
        p.wait("the refused close in the log",
               lambda: " close refused: the adapter is being written" in p.log(), 4)
        key("ctrl+shift+e")
        screen = p.wait_screen("the engineering panel in the silence", panel_shown, 4)
        key("ctrl+shift+e")
        screen = p.wait_screen("the panel gone again", lambda s: not panel_shown(s), 4)
        if "no reply 0x" in p.log():
            raise Failure("the loader's silence ended before the window was tried in it")
        p.wait("the loader's silence to end in a notice", lambda: "no reply 0x" in p.log(), 20)

        def agrees(s):
            return s.count(WARNING, pure_green) == 0 and s.count(STOPPED, white) > 150

        screen = p.wait_screen("the page behind the error box agreeing with it", agrees, 10)
        screen.save_png(os.path.join(keep, "behind-the-box.png"), WINDOW)

        key("Return")  # closes the notice
        p.wait("the failure page once the box is closed", lambda: p.painted(-1), 20)
    except (Failure, subprocess.SubprocessError) as e:
        return keep_evidence(e, screen, p, keep)
    finally:
        p.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("silent loader: Escape refused and the panel answered in the silence; the page behind "
          "the box said the update stopped")
    return 0


# The engineering panel's "Station", after its 18 commands in rows of three; the station page's
# rows, each result's place in it.
PANEL_STATION = (20, 35 + 6 * 46, 196, 40)
STATION_ROWS = [(130, 118 + 24 * i, 200, 16) for i in range(3)]
TYPED = (15, 375, 200, 16)  # "Scanned: ..." under the list
NOTES = (15, 50, 500, 54)  # the station's latest notes under the title
LIST = (130, 118, 480, 250)  # the rows' status column


def station(runner, exe, keep):
    """--simulate=3: Ctrl+Shift+E, then the panel's Station opens the station page; each of the
    three adapters gets a row that ends passed (green), station.csv holds three passed units; the
    page's button stops the station, then closes the page, and the wizard's page is back."""
    os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="mira-station-")
    fresh_wine_session()
    p = Program(runner, exe, work, simulate="--simulate=3")
    screen = None
    csv = os.path.join(work, "station.csv")
    try:
        p.wait("the welcome page", lambda: p.painted(-2), 90)
        screen = p.wait_screen("the welcome picture", lambda s: s.count(HAND, skin) > 1000, 20)
        key("ctrl+shift+e")
        screen = p.wait_screen("the engineering panel", lambda s: s.count(HAND, skin) < 50, 10)
        click(PANEL_STATION[0] + PANEL_STATION[2] // 2, PANEL_STATION[1] + PANEL_STATION[3] // 2)

        def rows_passed(s):
            return all(s.count(r, green) > 30 for r in STATION_ROWS)

        screen = p.wait_screen("three rows passed", rows_passed, 120)
        screen.save_png(os.path.join(keep, "station-page.png"), WINDOW)

        def units():
            try:
                with open(csv, encoding="utf-8") as f:
                    return f.read().splitlines()[1:]
            except FileNotFoundError:
                return []

        lines = p.wait("three units in station.csv", lambda: len(units()) >= 3 and units(), 20)
        if not all(",passed," in line for line in lines):
            raise Failure("station.csv: not every unit passed: " + " | ".join(lines))
        # The operator's scanner types a line and Enter on the page: the station takes the ID
        # (a space inside it is typed, not a press of Stop).
        notes = screen.count(NOTES, soft_blue)
        xdotool("type", "--delay", "30", "SN 0042")
        screen = p.wait_screen("the line being typed under the list",
                               lambda s: s.count(TYPED, white) > 100, 10)
        key("Return")
        # The station's note that it took the ID joins the page's notes; the line goes.
        screen = p.wait_screen("the station's note of the scanned ID",
                               lambda s: s.count(NOTES, soft_blue) > notes + 100
                               and s.count(TYPED, white) < 20, 10)
        time.sleep(0.6)  # a few of the station's ticks, which would note a Stop
        if Screen.grab().count(BUTTON, white) != screen.count(BUTTON, white):
            raise Failure("the scanned line's space or Enter pressed Stop")
        click_button()  # Stop: none in flight, so the station is over and the button says Close
        time.sleep(1)
        click_button()
        screen = p.wait_screen("the welcome page's picture again",
                               lambda s: s.count(HAND, skin) > 1000, 20)
    except (Failure, subprocess.SubprocessError) as e:
        return keep_evidence(e, screen, p, keep)
    finally:
        p.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("station: three simulated adapters passed on the station page, Stop, Close, welcome again")
    return 0


def main(argv):
    modes = ("check", "keys", "dpi", "shots", "silent", "silent-loader", "station")
    if len(argv) != 5 or argv[1] not in modes:
        print(__doc__)
        return 2
    if argv[1] == "keys":
        return check(*argv[2:], keys=True)
    if argv[1] == "dpi":
        return dpi(*argv[2:])
    if argv[1] == "silent":
        return silent(*argv[2:])
    if argv[1] == "station":
        return station(*argv[2:])
    if argv[1] == "silent-loader":
        return silent_loader(*argv[2:])
    return (check if argv[1] == "check" else shots)(*argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
