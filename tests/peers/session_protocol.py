#!/usr/bin/env python3
"""The backend's side of the attended session's binary protocol.

Reads the Mac's messages into plain JSON and builds the backend's messages
from a JSON description, with the Python modules that flatc generates from
the program's schema files, so the session's bytes are checked by an
implementation other than the program's own. Used as a library by the
backend stand-in, or on its own as a filter (--generated names the folder of
the generated modules): every line of standard input is one request, answered
by one line of output.

  {"decode": "<hex>"}                       the Mac's message as JSON
  {"decode": "<hex>", "root": "<module>"}   a buffer of another root table
  {"encode": <table>}                       the finished buffer, in hex

A decoded table is an object of its fields under the generated accessors'
names; an absent string, table or vector is left out, an absent scalar shows
its default. A union shows its member's name under "@" beside the member's
fields. A SystemInfoMessage also shows its JSON text read as JSON under
"JsonDecoded" ({"error": ...} when it is no JSON).

A table to encode names its generated module under "@" (for example
"QuillonProtocol.Channels.BackendToApplet.RebootRequest") and its fields by
their schema names: a text is a string, a nested table an object, a vector of
tables a list, and a union is given as "<field>_type" (the member number) and
"<field>" (the member's table). Fields not given are not written.
"""

import argparse
import importlib
import json
import sys

import flatbuffers

APPLET_ROOT = "QuillonProtocol.Channels.AppletToBackend.Message"

# The union of every union field but the roots' payload: (table, accessor) ->
# the union's module.
UNIONS = {
    ("SessionCommandPayload", "Command"): "QuillonProtocol.Session.SessionCommands.SessionCommand",
    ("MediaMessage", "Body"): "QuillonProtocol.Session.SessionCommands.MediaMessageBody",
    ("CustomerScreenShareCommand", "Action"): "QuillonProtocol.Session.SessionCommands.ScreenShareAction",
    ("FileTransferEventPayload", "Kind"): "QuillonProtocol.FileTransfer.FileTransferEvents.FileTransferEvent",
    ("CustomerEventPayload", "Event"): "QuillonProtocol.Customer.CustomerEvents.CustomerEvent",
    ("RcStateChangeEvent", "State"): "QuillonProtocol.Customer.CustomerEvents.RcStateValue",
    ("ServiceStatus", "Status"): "QuillonProtocol.Customer.CustomerEvents.ServiceStatusValue",
    ("FileBrowserResponsePayload", "Response"):
        "QuillonProtocol.FileTransfer.FileBrowserResponses.FileBrowserResponse",
    ("Entry", "Entry"): "QuillonProtocol.FileTransfer.FileBrowserResponses.EntryKind",
    ("SessionEventPayload", "Event"): "QuillonProtocol.Session.SessionEvents.SessionEvent",
    ("RemoteAccessEventPayload", "Event"): "QuillonProtocol.Session.RemoteAccessEvents.RemoteAccessEvent",
    ("CustomerCommandPayload", "Command"): "QuillonProtocol.Customer.CustomerCommands.CustomerCommand",
    ("FileBrowserCommandPayload", "Command"): "QuillonProtocol.FileTransfer.FileBrowserCommands.FileBrowserCommand",
}

_NOT_FIELDS = ("Init", "GetRootAs")
_NOT_FIELD_SUFFIXES = ("Length", "IsNone", "AsNumpy", "BufferHasIdentifier")


def _class(module_path):
    module = importlib.import_module(module_path)
    return getattr(module, module_path.rsplit(".", 1)[1])


def _union_module(table, accessor):
    if (type(table).__name__, accessor) == ("Message", "Payload"):
        return type(table).__module__.rsplit(".", 1)[0] + ".Payload"
    return UNIONS.get((type(table).__name__, accessor))


def _member_class(union_module, member):
    # A member in another namespace is named by its full path, with "_" for ".".
    if "_" in member:
        return _class(member.replace("_", "."))
    return _class(union_module.rsplit(".", 1)[0] + "." + member)


def decode(buffer, root=APPLET_ROOT):
    """The message in the buffer as a JSON-ready dict."""
    return _decode_table(_class(root).GetRootAs(bytearray(buffer), 0))


def _accessors(table):
    names = [name for name in dir(type(table)) if name[0].isupper() and callable(getattr(type(table), name))]
    fields = []
    for name in names:
        if name.startswith(_NOT_FIELDS) or name.endswith(_NOT_FIELD_SUFFIXES):
            continue
        if name.endswith("Type") and _union_module(table, name[:-4]):
            continue
        fields.append(name)
    return names, fields


def _decode_table(table):
    names, fields = _accessors(table)
    result = {}
    for name in fields:
        accessor = getattr(table, name)
        if _union_module(table, name):
            value = _decode_union(table, name)
        elif name + "Length" in names:
            value = None if getattr(table, name + "IsNone")() else [
                _decode_value(accessor(index)) for index in range(getattr(table, name + "Length")())]
        else:
            value = _decode_value(accessor())
        if value is not None:
            result[name] = value
    # The system-information text is JSON of its own: the stand-in reads it
    # too, so a test sees what the console would.
    if type(table).__name__ == "SystemInfoMessage" and "Json" in result:
        try:
            result["JsonDecoded"] = json.loads(result["Json"])
        except ValueError as error:
            result["JsonDecoded"] = {"error": str(error)}
    return result


def _decode_union(table, name):
    union_module = _union_module(table, name)
    kind = getattr(table, name + "Type")()
    members = {value: member for member, value in vars(_class(union_module)).items() if not member.startswith("_")}
    member = members.get(kind)
    if member is None:
        return {"@": kind}
    if member == "NONE":
        return {"@": "NONE"}
    value = getattr(table, name)()
    if value is None:
        return {"@": member, "missing": True}
    content = _member_class(union_module, member)()
    content.Init(value.Bytes, value.Pos)
    return dict(_decode_table(content), **{"@": member})


def _decode_value(value):
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if hasattr(value, "_tab"):
        return _decode_table(value)
    return value


def encode(table):
    """A finished buffer, without file identifier or size prefix."""
    builder = flatbuffers.Builder(1024)
    builder.Finish(_build_table(builder, table))
    return bytes(builder.Output())


def _method_name(field):
    return "".join(part[:1].upper() + part[1:] for part in field.split("_"))


def _build_table(builder, table):
    module = importlib.import_module(table["@"])
    values = {}
    # Texts, tables and vectors are finished before the table that holds them.
    for field, value in table.items():
        if field == "@":
            continue
        if isinstance(value, str):
            values[field] = builder.CreateString(value)
        elif isinstance(value, dict):
            values[field] = _build_table(builder, value)
        elif isinstance(value, list):
            values[field] = _build_vector(builder, module, field, value)
        else:
            values[field] = value
    module.Start(builder)
    for field, value in values.items():
        getattr(module, "Add" + _method_name(field))(builder, value)
    return module.End(builder)


def _build_vector(builder, module, field, tables):
    offsets = [_build_table(builder, table) for table in tables]
    getattr(module, "Start" + _method_name(field) + "Vector")(builder, len(offsets))
    for offset in reversed(offsets):
        builder.PrependUOffsetTRelative(offset)
    return builder.EndVector()


def _answer(request):
    try:
        if "decode" in request:
            buffer = bytes.fromhex(request["decode"])
            return json.dumps(decode(buffer, request.get("root", APPLET_ROOT)), sort_keys=True,
                              ensure_ascii=False, separators=(",", ":"))
        return encode(request["encode"]).hex()
    except Exception as error:  # the answer names the failure; the filter goes on
        return json.dumps({"error": "%s: %s" % (type(error).__name__, error)})


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generated", required=True, help="folder of the flatc-generated modules")
    arguments = parser.parse_args()
    sys.path.insert(0, arguments.generated)
    for line in sys.stdin:
        if line.strip():
            print(_answer(json.loads(line)), flush=True)


if __name__ == "__main__":
    main()
