#!/usr/bin/python3
"""Holds one key down on an X display as a person at its keyboard does, its
repeats made here one at a time: x_hold_key.py <display> <window> <keysym name>.

The window (a decimal id) gets the input focus, and the server's own repeat is
turned off, so that every repeat is one this script sends. Each line read from
standard input is then a step, answered with a line "ok" once the X server has
it:
  press    the key goes down (through XTEST);
  repeat   what the server sends a window for each repeat of a key held down:
           a release and a press of one time (the server's time now). XTEST
           cannot send these: the server drops a press of a key that is down,
           and stamps each event with its own time;
  release  the key comes up (through XTEST);
  move     the pointer moves (through XTEST) into the window, a pixel further
           right at each move; answered "ok <x> <y>", where it now is on the
           screen.
"""
import ctypes
import sys

KEY_PRESS, KEY_RELEASE = 2, 3
KEY_PRESS_MASK, KEY_RELEASE_MASK, PROPERTY_CHANGE_MASK = 1 << 0, 1 << 1, 1 << 22
REVERT_TO_POINTER_ROOT, CURRENT_TIME, PROP_MODE_REPLACE = 1, 0, 0

Display, Window, Atom = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong
Int, UInt = ctypes.c_int, ctypes.c_uint


class KeyEvent(ctypes.Structure):
    _fields_ = [("type", Int), ("serial", ctypes.c_ulong), ("send_event", Int), ("display", Display),
                ("window", Window), ("root", Window), ("subwindow", Window), ("time", ctypes.c_ulong),
                ("x", Int), ("y", Int), ("x_root", Int), ("y_root", Int), ("state", UInt), ("keycode", UInt),
                ("same_screen", Int)]


class PropertyEvent(ctypes.Structure):
    _fields_ = [("type", Int), ("serial", ctypes.c_ulong), ("send_event", Int), ("display", Display),
                ("window", Window), ("atom", Atom), ("time", ctypes.c_ulong), ("state", Int)]


class Event(ctypes.Union):
    _fields_ = [("type", Int), ("key", KeyEvent), ("property", PropertyEvent), ("pad", ctypes.c_long * 24)]


def libraries():
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = Display
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [Display, ctypes.c_ulong]
    x11.XDefaultRootWindow.restype = Window
    x11.XDefaultRootWindow.argtypes = [Display]
    x11.XCreateSimpleWindow.restype = Window
    x11.XCreateSimpleWindow.argtypes = [Display, Window, Int, Int, UInt, UInt, UInt, ctypes.c_ulong, ctypes.c_ulong]
    x11.XSelectInput.argtypes = [Display, Window, ctypes.c_long]
    x11.XInternAtom.restype = Atom
    x11.XInternAtom.argtypes = [Display, ctypes.c_char_p, Int]
    x11.XChangeProperty.argtypes = [Display, Window, Atom, Atom, Int, Int, ctypes.c_char_p, Int]
    x11.XWindowEvent.argtypes = [Display, Window, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XSendEvent.argtypes = [Display, Window, Int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XSetInputFocus.argtypes = [Display, Window, Int, ctypes.c_ulong]
    x11.XGetGeometry.argtypes = [Display, Window, ctypes.POINTER(Window)] + [ctypes.POINTER(Int)] * 2 + [
        ctypes.POINTER(UInt)] * 4
    x11.XTranslateCoordinates.argtypes = [Display, Window, Window, Int, Int, ctypes.POINTER(Int),
                                          ctypes.POINTER(Int), ctypes.POINTER(Window)]
    x11.XAutoRepeatOff.argtypes = [Display]
    x11.XSync.argtypes = [Display, Int]
    x11.XCloseDisplay.argtypes = [Display]
    xtest.XTestFakeKeyEvent.argtypes = [Display, UInt, Int, ctypes.c_ulong]
    xtest.XTestFakeMotionEvent.argtypes = [Display, Int, Int, Int, ctypes.c_ulong]
    return x11, xtest


class HeldKey:
    def __init__(self, x11, xtest, display, target, code):
        self.x11, self.xtest, self.display, self.target, self.code = x11, xtest, display, target, code
        self.root = x11.XDefaultRootWindow(display)
        # A window of our own, whose property changes tell the server's time.
        self.clock = x11.XCreateSimpleWindow(display, self.root, 0, 0, 1, 1, 0, 0, 0)
        x11.XSelectInput(display, self.clock, PROPERTY_CHANGE_MASK)
        self.tick = x11.XInternAtom(display, b"PLENK_TEST_CLOCK", 0)
        self.middle = self.window_middle()
        self.moves = 0

    def window_middle(self):
        root, x, y = Window(), Int(), Int()
        width, height, border, depth = UInt(), UInt(), UInt(), UInt()
        self.x11.XGetGeometry(self.display, self.target, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                              ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
        child = Window()
        self.x11.XTranslateCoordinates(self.display, self.target, self.root, width.value // 2, height.value // 2,
                                       ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def server_time(self):
        self.x11.XChangeProperty(self.display, self.clock, self.tick, self.tick, 8, PROP_MODE_REPLACE, b"", 0)
        event = Event()
        self.x11.XWindowEvent(self.display, self.clock, PROPERTY_CHANGE_MASK, ctypes.byref(event))
        return event.property.time

    def send(self, kind, time):
        event = Event()
        event.key = KeyEvent(type=kind, send_event=1, display=self.display, window=self.target, root=self.root,
                             subwindow=0, time=time, keycode=self.code, same_screen=1)
        mask = KEY_PRESS_MASK if kind == KEY_PRESS else KEY_RELEASE_MASK
        self.x11.XSendEvent(self.display, self.target, 1, mask, ctypes.byref(event))

    def step(self, name):
        """The answer's words after "ok"; None for an unknown step."""
        said = ""
        if name == "press":
            self.xtest.XTestFakeKeyEvent(self.display, self.code, 1, CURRENT_TIME)
        elif name == "repeat":
            time = self.server_time()
            self.send(KEY_RELEASE, time)
            self.send(KEY_PRESS, time)
        elif name == "release":
            self.xtest.XTestFakeKeyEvent(self.display, self.code, 0, CURRENT_TIME)
        elif name == "move":
            self.moves += 1
            x, y = self.middle[0] + self.moves, self.middle[1]
            self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, CURRENT_TIME)
            said = " %d %d" % (x, y)
        else:
            return None
        self.x11.XSync(self.display, 0)
        return said


def main():
    x11, xtest = libraries()
    display = x11.XOpenDisplay(sys.argv[1].encode())
    if not display:
        sys.exit("no display " + sys.argv[1])
    target = int(sys.argv[2])
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[3].encode()))
    if not code:
        sys.exit("no key " + sys.argv[3])
    key = HeldKey(x11, xtest, display, target, code)
    x11.XAutoRepeatOff(display)
    x11.XSetInputFocus(display, target, REVERT_TO_POINTER_ROOT, CURRENT_TIME)
    x11.XSync(display, 0)
    for line in sys.stdin:
        said = key.step(line.strip())
        if said is None:
            sys.exit("no step " + line.strip())
        print("ok" + said, flush=True)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
