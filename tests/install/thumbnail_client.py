#!/usr/bin/python3
# The thumbnail clients of the desktops, asked for previews of map files as a
# file manager asks: GNOME's thumbnail factory (Nautilus, through
# gnome-desktop), tumbler's D-Bus service (Thunar and other Xfce programs),
# and a thumbnailer's Exec line expanded as each of them expands it.
#   thumbnail_client.py gnome SIZE FILE OUT.png      the factory's preview, saved
#   thumbnail_client.py tumbler FLAVOR FILE...       tumbler's previews, in its cache
#   thumbnail_client.py exec HOW THUMBNAILER SIZE FILE OUT.png
#                                                    the Exec line run as HOW (gnome, tumbler) runs it
#   thumbnail_client.py same A.png B.png             whether two pictures have the same pixels
# Exit status 0 when every preview was made (tumbler: prints where each is).
import hashlib
import os
import subprocess
import sys

import gi

gi.require_version('GdkPixbuf', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

MAP_TYPE = 'application/x-varlush-map'


def gnome(size, path, out):
    gi.require_version('GnomeDesktop', '4.0')
    from gi.repository import GnomeDesktop
    sizes = {128: GnomeDesktop.DesktopThumbnailSize.NORMAL, 256: GnomeDesktop.DesktopThumbnailSize.LARGE,
             512: GnomeDesktop.DesktopThumbnailSize.XLARGE, 1024: GnomeDesktop.DesktopThumbnailSize.XXLARGE}
    factory = GnomeDesktop.DesktopThumbnailFactory.new(sizes[size])
    uri = Gio.File.new_for_path(path).get_uri()
    if not factory.can_thumbnail(uri, MAP_TYPE, 0):
        print('gnome: no thumbnailer for', MAP_TYPE, file=sys.stderr)
        return 1
    try:
        pixbuf = factory.generate_thumbnail(uri, MAP_TYPE, None)
    except GLib.Error as e:
        print('gnome:', e.message, file=sys.stderr)
        return 1
    pixbuf.savev(out, 'png', [], [])
    return 0


def tumbler(flavor, paths):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name = 'org.freedesktop.thumbnails.Thumbnailer1'
    proxy = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.NONE, None, name,
                                   '/org/freedesktop/thumbnails/Thumbnailer1', name, None)
    uris = [Gio.File.new_for_path(p).get_uri() for p in paths]
    loop = GLib.MainLoop()
    result = {'ready': [], 'error': []}

    def on_signal(_proxy, _sender, signal, parameters):
        values = parameters.unpack()
        if signal == 'Ready':
            result['ready'] += values[1]
        elif signal == 'Error':
            result['error'] += [(uri, values[3]) for uri in values[1]]
        elif signal == 'Finished':
            loop.quit()

    proxy.connect('g-signal', on_signal)
    proxy.call_sync('Queue', GLib.Variant('(asasssu)', (uris, [MAP_TYPE] * len(uris), flavor, 'default', 0)),
                    Gio.DBusCallFlags.NONE, 60000, None)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    cache = os.path.join(os.environ.get('XDG_CACHE_HOME', os.path.expanduser('~/.cache')), 'thumbnails', flavor)
    for uri, message in result['error']:
        print('tumbler:', uri, message, file=sys.stderr)
    for uri in uris:
        print(os.path.join(cache, hashlib.md5(uri.encode()).hexdigest() + '.png'))
    return 0 if sorted(result['ready']) == sorted(uris) else 1


def same(a, b):
    from gi.repository import GdkPixbuf
    pictures = [GdkPixbuf.Pixbuf.new_from_file(p) for p in (a, b)]

    def rgb(p):
        data, step, stride = p.get_pixels(), p.get_n_channels(), p.get_rowstride()
        return bytes(data[y * stride + x * step + c] for y in range(p.get_height()) for x in range(p.get_width())
                     for c in range(3))

    shapes = [(p.get_width(), p.get_height()) for p in pictures]
    if shapes[0] != shapes[1] or rgb(pictures[0]) != rgb(pictures[1]):
        print('different pictures:', a, shapes[0], b, shapes[1], file=sys.stderr)
        return 1
    return 0


# gnome-desktop splits the Exec line into words first and then puts the
# file names into them as they are; tumbler puts the names, quoted for the
# shell, into the line and then splits it. Both split with GLib's shell rules.
def exec_line(how, thumbnailer, size, path, out):
    keys = GLib.KeyFile()
    keys.load_from_file(thumbnailer, GLib.KeyFileFlags.NONE)
    line = keys.get_string('Thumbnailer Entry', 'Exec')
    values = {'i': path, 'o': out, 's': str(size), 'u': Gio.File.new_for_path(path).get_uri(), '%': '%'}

    def expand(text, quote):
        result, i = '', 0
        while i < len(text):
            if text[i] == '%' and i + 1 < len(text) and text[i + 1] in values:
                value = values[text[i + 1]]
                result += GLib.shell_quote(value) if quote and text[i + 1] != '%' else value
                i += 2
            else:
                result += text[i]
                i += 1
        return result

    if how == 'gnome':
        argv = [expand(word, False) for word in GLib.shell_parse_argv(line)[1]]
    else:
        argv = GLib.shell_parse_argv(expand(line, True))[1]
    return subprocess.run(argv).returncode


def main(argv):
    if argv[1] == 'gnome':
        return gnome(int(argv[2]), argv[3], argv[4])
    if argv[1] == 'tumbler':
        return tumbler(argv[2], argv[3:])
    if argv[1] == 'exec':
        return exec_line(argv[2], argv[3], int(argv[4]), argv[5], argv[6])
    if argv[1] == 'same':
        return same(argv[2], argv[3])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
