#!/usr/bin/python3
"""A small desktop keyring (the Secret Service D-Bus API, plain sessions, one
collection kept in memory) on the session bus, whose answers a test can hold
back and let go later, which can answer every call with an error for a
while, and which can be locked so that a new item or a read waits for an
unlock prompt that a person answers (or dismisses) when the test says so.

Control, on object /test, interface test.LateKeyring:
  HoldAnswers()         from now on the keyring's answers are kept back
  HoldWrites()          a busy keyring: the next change (CreateItem, an
                        item's SetSecret or Delete) is made at once, but its
                        answer and every answer after it are kept back
  HeldAnswers() -> u    how many answers are kept back now
  ReleaseAnswers()      sends the kept answers in order and answers at once again
  FailAnswers()         from now on every keyring call answers with
                        org.freedesktop.DBus.Error.Failed
  NoSuchObjectAnswers() from now on every keyring call answers with
                        org.freedesktop.Secret.Error.NoSuchObject
  NoSuchObjectSecrets() from now on only the secret reads (GetSecrets,
                        GetSecret) answer with NoSuchObject; searches still
                        list the items, unlocked
  AnswerNormally()      the keyring answers its calls again
  Lock()                the collection is locked: CreateItem and Unlock answer
                        with a prompt, searches list the items as locked and
                        their secrets are refused
  ShownPrompts() -> u   how many prompts are shown (Prompt called, not yet answered)
  AnswerPrompts()       the person unlocks: the collection is unlocked, each
                        shown prompt's action runs and its Completed is sent
  DismissPrompts()      the person dismisses each shown prompt: its Completed
                        says dismissed, and the collection stays locked
  Vanish()              the keyring leaves the bus: nothing owns
                        org.freedesktop.secrets (control calls then go to
                        the stand-in's unique name)
  Return()              the keyring takes its name again
  ForgetKeyring()       a new desktop user: no collection, and the default
                        alias names none; the next new item needs a
                        CreateCollection, whose prompt a person answers
"""
import itertools
import sys

import dbus
import dbus.bus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
SESSION = "org.freedesktop.Secret.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
PROMPT = "org.freedesktop.Secret.Prompt"
CONTROL = "test.LateKeyring"
COLLECTION_PATH = ROOT + "/collection/login"
NO_PROMPT = dbus.ObjectPath("/")


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.NoSuchObject"


class IsLocked(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.IsLocked"


class Failed(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.Failed"


class Answers:
    """Sends answers at once, or keeps them while held."""

    def __init__(self):
        self.holding = False
        self.hold_writes = False  # the next change starts holding
        self.failure = None  # the error every call answers with, if any
        self.secrets_missing = False  # the secret reads answer NoSuchObject
        self.held = []

    def fail(self):
        if self.failure:
            raise self.failure("the keyring failed")

    def fail_secret_read(self):
        self.fail()
        if self.secrets_missing:
            raise NoSuchObject("the secret is not there")

    def send(self, reply, *values):
        if self.holding:
            self.held.append((reply, values))
        else:
            reply(*values)

    def release(self):
        self.holding = False
        self.hold_writes = False
        held, self.held = self.held, []
        for reply, values in held:
            reply(*values)


ANSWERS = Answers()


def answer(reply, error, compute, change=False):
    """Answers a keyring call with the values `compute` returns, or its
    failure; held back while the test holds the answers. A `change` made
    while writes are held is made, and its answer held."""
    try:
        ANSWERS.fail()
        values = compute()
    except dbus.DBusException as failure:
        ANSWERS.send(error, failure)
        return
    if change and ANSWERS.hold_writes:
        ANSWERS.holding = True
    ANSWERS.send(reply, *values)


class Properties(dbus.service.Object):
    interface = ""

    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        ANSWERS.fail()
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        ANSWERS.fail()
        return self.properties() if interface in ("", self.interface) else {}

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        pass

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Item(Properties):
    interface = ITEM

    def __init__(self, keyring, path, label, attributes, secret):
        super().__init__(keyring.bus, path)
        self.keyring = keyring
        self.path = path
        self.label = label
        self.attributes = attributes
        self.secret = secret

    def properties(self):
        return {
            "Locked": dbus.Boolean(self.keyring.locked),
            "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
            "Label": dbus.String(self.label),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    def matches(self, wanted):
        return all(self.attributes.get(k) == v for k, v in wanted.items())

    def secret_struct(self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                            dbus.String("text/plain")), signature="oayays")

    @dbus.service.method(ITEM, in_signature="", out_signature="o", async_callbacks=("reply", "error"))
    def Delete(self, reply, error):
        def compute():
            self.keyring.remove(self)
            return (NO_PROMPT,)

        answer(reply, error, compute, change=True)

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)", async_callbacks=("reply", "error"))
    def GetSecret(self, session, reply, error):
        def compute():
            ANSWERS.fail_secret_read()
            return (self.secret_struct(session),)

        answer(reply, error, compute)

    @dbus.service.method(ITEM, in_signature="(oayays)", out_signature="", async_callbacks=("reply", "error"))
    def SetSecret(self, secret, reply, error):
        def compute():
            self.secret = bytes(secret[2])
            return ()

        answer(reply, error, compute, change=True)


class Collection(Properties):
    interface = COLLECTION
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True  # also at its alias path

    def __init__(self, keyring):
        super().__init__(keyring.bus, COLLECTION_PATH)
        self.add_to_connection(keyring.bus, ROOT + "/aliases/default")
        self.keyring = keyring
        self.path = COLLECTION_PATH

    def properties(self):
        return {
            "Items": dbus.Array([item.path for item in self.keyring.items], signature="o"),
            "Label": dbus.String("Login"),
            "Locked": dbus.Boolean(self.keyring.locked),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo",
                         async_callbacks=("reply", "error"))
    def CreateItem(self, properties, secret, replace, reply, error):
        def compute():
            attributes = {str(k): str(v) for k, v in properties.get(ITEM + ".Attributes", {}).items()}
            label = str(properties.get(ITEM + ".Label", ""))
            if self.keyring.locked:
                prompt = Prompt(self.keyring, lambda: dbus.ObjectPath(
                    self.keyring.store(label, attributes, bytes(secret[2]), replace).path))
                return (NO_PROMPT, dbus.ObjectPath(prompt.path))
            item = self.keyring.store(label, attributes, bytes(secret[2]), replace)
            return (dbus.ObjectPath(item.path), NO_PROMPT)

        answer(reply, error, compute, change=True)

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao", async_callbacks=("reply", "error"))
    def SearchItems(self, attributes, reply, error):
        answer(reply, error, lambda: (dbus.Array(self.keyring.search(attributes), signature="o"),))

    @dbus.service.method(COLLECTION, in_signature="", out_signature="o")
    def Delete(self):
        return NO_PROMPT


class MissingDefault(dbus.service.Object):
    """The default alias while it names no collection: every call on it
    fails as the Secret Service's missing objects do."""

    def __init__(self, bus):
        super().__init__(bus, ROOT + "/aliases/default")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        raise NoSuchObject("no default collection")

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        raise NoSuchObject("no default collection")


class Prompt(dbus.service.Object):
    """An unlock or create prompt: shown once the client calls Prompt,
    answered by the test; then `action` runs and what it returns (the path of
    the item or collection it made, or the unlocked paths) is the prompt's
    result. A dismissed prompt runs nothing."""

    def __init__(self, keyring, action, nothing=None):
        self.path = "%s/prompt/%d" % (ROOT, next(keyring.numbers))
        super().__init__(keyring.bus, self.path)
        self.keyring = keyring
        self.action = action
        # A dismissed prompt's result: nothing, in the type of its action's result.
        self.nothing = nothing if nothing is not None else dbus.String("", variant_level=1)

    @dbus.service.method(PROMPT, in_signature="s", out_signature="")
    def Prompt(self, window_id):
        self.keyring.shown.append(self)

    @dbus.service.method(PROMPT, in_signature="", out_signature="")
    def Dismiss(self):
        if self in self.keyring.shown:
            self.keyring.shown.remove(self)
        self.dismiss()

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass

    def answer(self):
        # An answered prompt is gone from the bus, as the desktop keyrings do.
        result = self.action()
        if isinstance(result, dbus.Array):
            result = dbus.Array(result, signature="o", variant_level=1)
        else:
            result = dbus.ObjectPath(result, variant_level=1)
        self.Completed(False, result)
        self.remove_from_connection()

    def dismiss(self):
        self.Completed(True, self.nothing)
        self.remove_from_connection()


class Session(dbus.service.Object):
    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Keyring(Properties):
    interface = SERVICE

    def __init__(self, bus):
        super().__init__(bus, ROOT)
        self.bus = bus
        self.items = []
        self.locked = False
        self.shown = []  # prompts shown to the person, not answered yet
        self.numbers = itertools.count(1)
        self.collection = Collection(self)
        self.missing_default = None
        self.control = Control(self)

    def properties(self):
        paths = [] if self.missing_default else [COLLECTION_PATH]
        return {"Collections": dbus.Array(paths, signature="o")}

    def forget(self):
        for item in list(self.items):
            self.remove(item)
        self.collection.remove_from_connection()
        self.missing_default = MissingDefault(self.bus)

    def create_default(self):
        if self.missing_default:
            self.missing_default.remove_from_connection()
            self.missing_default = None
            self.collection.add_to_connection(self.bus, COLLECTION_PATH)
            self.collection.add_to_connection(self.bus, ROOT + "/aliases/default")
        return dbus.ObjectPath(self.collection.path)

    def store(self, label, attributes, secret, replace):
        for item in self.items:
            if replace and item.attributes == attributes:
                item.label, item.secret = label, secret
                return item
        item = Item(self, "%s/%d" % (COLLECTION_PATH, next(self.numbers)), label, attributes, secret)
        self.items.append(item)
        return item

    def remove(self, item):
        self.items.remove(item)
        item.remove_from_connection()

    def search(self, attributes):
        wanted = {str(k): str(v) for k, v in attributes.items()}
        return [dbus.ObjectPath(item.path) for item in self.items if item.matches(wanted)]

    def item(self, path):
        for item in self.items:
            if item.path == path:
                if self.locked:
                    raise IsLocked(path)
                return item
        raise NoSuchObject(path)

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo", async_callbacks=("reply", "error"))
    def OpenSession(self, algorithm, argument, reply, error):
        def compute():
            if algorithm != "plain":
                raise NotSupported("only plain sessions")
            path = "%s/session/%d" % (ROOT, next(self.numbers))
            Session(self.bus, path)
            return (dbus.String("", variant_level=1), dbus.ObjectPath(path))

        answer(reply, error, compute)

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao", async_callbacks=("reply", "error"))
    def SearchItems(self, attributes, reply, error):
        def compute():
            found = dbus.Array(self.search(attributes), signature="o")
            none = dbus.Array([], signature="o")
            return (none, found) if self.locked else (found, none)

        answer(reply, error, compute)

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo", async_callbacks=("reply", "error"))
    def Unlock(self, objects, reply, error):
        def compute():
            unlocked = dbus.Array(objects, signature="o")
            if not self.locked:
                return (unlocked, NO_PROMPT)
            nothing = dbus.Array([], signature="o", variant_level=1)
            return (dbus.Array([], signature="o"), dbus.ObjectPath(Prompt(self, lambda: unlocked, nothing).path))

        answer(reply, error, compute)

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo", async_callbacks=("reply", "error"))
    def Lock(self, objects, reply, error):
        answer(reply, error, lambda: (dbus.Array([], signature="o"), NO_PROMPT))

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}",
                         async_callbacks=("reply", "error"))
    def GetSecrets(self, items, session, reply, error):
        def compute():
            ANSWERS.fail_secret_read()
            secrets = {dbus.ObjectPath(p): self.item(p).secret_struct(session) for p in items}
            return (dbus.Dictionary(secrets, signature="o(oayays)"),)

        answer(reply, error, compute)

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o", async_callbacks=("reply", "error"))
    def ReadAlias(self, name, reply, error):
        known = name == "default" and not self.missing_default
        answer(reply, error, lambda: (dbus.ObjectPath(COLLECTION_PATH if known else "/"),))

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo", async_callbacks=("reply", "error"))
    def CreateCollection(self, properties, alias, reply, error):
        def compute():
            if not self.missing_default:
                return (dbus.ObjectPath(COLLECTION_PATH), NO_PROMPT)
            prompt = Prompt(self, self.create_default)
            return (NO_PROMPT, dbus.ObjectPath(prompt.path))

        answer(reply, error, compute)


class Control(dbus.service.Object):
    def __init__(self, keyring):
        super().__init__(keyring.bus, "/test")
        self.keyring = keyring

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Lock(self):
        self.keyring.locked = True

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def ShownPrompts(self):
        return len(self.keyring.shown)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def AnswerPrompts(self):
        self.keyring.locked = False
        shown, self.keyring.shown = self.keyring.shown, []
        for prompt in shown:
            prompt.answer()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def DismissPrompts(self):
        shown, self.keyring.shown = self.keyring.shown, []
        for prompt in shown:
            prompt.dismiss()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def ForgetKeyring(self):
        self.keyring.forget()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def FailAnswers(self):
        ANSWERS.failure = Failed

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def NoSuchObjectAnswers(self):
        ANSWERS.failure = NoSuchObject

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def NoSuchObjectSecrets(self):
        ANSWERS.secrets_missing = True

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def AnswerNormally(self):
        ANSWERS.failure = None
        ANSWERS.secrets_missing = False

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Vanish(self):
        self.keyring.bus.release_name(BUS_NAME)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Return(self):
        self.keyring.bus.request_name(BUS_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def HoldAnswers(self):
        ANSWERS.holding = True

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def HoldWrites(self):
        ANSWERS.hold_writes = True

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def HeldAnswers(self):
        return len(ANSWERS.held)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def ReleaseAnswers(self):
        ANSWERS.release()


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keyring = Keyring(bus)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    print("late_keyring: serving", file=sys.stderr, flush=True)
    loop.run()
    del keyring, name


if __name__ == "__main__":
    main()
