#!/usr/bin/env python3
"""Draws the program's bitmaps, icons and cursor into a folder.

Every picture is drawn here from simple shapes, at the sizes the controls use:
24-bit bitmaps, 16 x 16 icons, a monochrome 32 x 32 cursor.
Usage: make_images.py OUTPUT_FOLDER
"""
import os
import struct
import sys


def rgb(r, g, b):
    return (r, g, b)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def rows_bottom_up(width, height, pixel, bpp_bytes=3):
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            p = pixel(x, y) or (0, 0, 0)
            row += bytes((p[2], p[1], p[0]))
        while len(row) % 4:
            row.append(0)
        out += row
    return bytes(out)


def mask_bottom_up(width, height, opaque):
    out = bytearray()
    for y in range(height - 1, -1, -1):
        bits = 0
        row = bytearray()
        for x in range(width):
            bits = (bits << 1) | (0 if opaque(x, y) else 1)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        if width % 8:
            row.append(bits << (8 - width % 8))
        while len(row) % 4:
            row.append(0)
        out += row
    return bytes(out)


def bmp(width, height, pixel):
    data = rows_bottom_up(width, height, pixel)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + data


def icon_image(size, pixel):
    xor = rows_bottom_up(size, size, pixel)
    andm = mask_bottom_up(size, size, lambda x, y: pixel(x, y) is not None)
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 24, 0, len(xor) + len(andm), 0, 0, 0, 0)
    return info + xor + andm


def ico(draw):
    # The controls draw every icon at 16 x 16 (check boxes, drop buttons, caption buttons).
    images = [(s, icon_image(s, lambda x, y, s=s: draw(x * 32 // s, y * 32 // s))) for s in (16,)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    return out + b''.join(d for _, d in images)


def cur(size, hotspot, shape):
    """shape(x, y): 'black', 'white' or None (transparent)."""
    palette = struct.pack('<II', 0x000000, 0xFFFFFF)
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        bits = 0
        row = bytearray()
        for x in range(size):
            bits = (bits << 1) | (1 if shape(x, y) == 'white' else 0)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        xor += row
    andm = mask_bottom_up(size, size, lambda x, y: shape(x, y) is not None)
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    data = info + palette + bytes(xor) + andm
    head = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', size, size, 2, 0, hotspot[0], hotspot[1], len(data), 6 + 16)
    return head + entry + data


# --- pictures -------------------------------------------------------------

HEADER_TOP, HEADER_BOTTOM = rgb(250, 250, 252), rgb(214, 220, 232)
BAR_DARK, BAR_LIGHT = rgb(74, 82, 107), rgb(148, 160, 196)


def header_strip(x, y):
    return lerp(HEADER_TOP, HEADER_BOTTOM, y / 16)


def header_edge(shade):
    return lambda x, y: rgb(160, 168, 184) if x == shade else header_strip(x, min(y, 16))


def arrow_piece(w, h, direction):
    cx, cy = w // 2, h // 2

    def pixel(x, y):
        inside = False
        if direction in ('left', 'right'):
            dx = x - cx if direction == 'right' else cx - x
            inside = -3 <= dx <= 2 and abs(y - cy) <= (2 - dx) // 1 + 0 and abs(y - cy) <= 3 - (dx + 3) // 2
        else:
            dy = y - cy if direction == 'down' else cy - y
            inside = -3 <= dy <= 2 and abs(x - cx) <= 3 - (dy + 3) // 2
        if inside:
            return rgb(240, 244, 255)
        return lerp(BAR_LIGHT, BAR_DARK, (y / h) if direction in ('left', 'right') else (x / w))
    return pixel


def thumb_piece(w, h, vertical):
    def pixel(x, y):
        edge = x in (0, w - 1) or y in (0, h - 1)
        t = x / w if vertical else y / h
        return rgb(60, 66, 88) if edge else lerp(rgb(190, 200, 228), rgb(120, 132, 170), t)
    return pixel


def channel(vertical):
    return lambda x, y: lerp(BAR_DARK, rgb(96, 106, 138), (x / 12) if vertical else (y / 12))


def bulb(x, y):
    cx, cy = 27, 20
    if (x - cx) ** 2 + (y - cy) ** 2 <= 15 ** 2:
        return rgb(255, 236, 120)
    if 21 <= x <= 33 and 35 <= y <= 46:
        return rgb(150, 150, 150) if y % 3 else rgb(100, 100, 100)
    return rgb(255, 255, 255)


def box_icon(checked):
    def pixel(x, y):
        if not (4 <= x <= 27 and 4 <= y <= 27):
            return None
        if x in (4, 5, 26, 27) or y in (4, 5, 26, 27):
            return rgb(28, 81, 128)
        if checked and (abs((x - 8) - (y - 14)) <= 2 and 8 <= x <= 14 or abs((x - 14) + (y - 20)) <= 2 and 14 <= x <= 24):
            return rgb(33, 161, 33)
        return rgb(250, 250, 250)
    return pixel


def drop_icon(pressed):
    shift = 2 if pressed else 0
    face = rgb(170, 190, 230) if pressed else rgb(220, 230, 250)

    def pixel(x, y):
        if x in (0, 31) or y in (0, 31):
            return rgb(120, 140, 190)
        dy = y - (12 + shift)
        if 0 <= dy <= 8 and abs(x - 15.5) <= 8 - dy:
            return rgb(40, 60, 110)
        return face
    return pixel


def caption_icon(kind):
    def pixel(x, y):
        on = False
        if kind == 'close':
            on = 8 <= x <= 23 and 8 <= y <= 23 and (abs(x - y) <= 1 or abs(x + y - 31) <= 1)
        elif kind == 'maximize':
            on = 8 <= x <= 23 and 8 <= y <= 23 and (x in (8, 23) or y in (8, 9, 23))
        elif kind == 'minimize':
            on = 8 <= x <= 23 and 21 <= y <= 23
        elif kind == 'menu':
            on = 8 <= x <= 23 and y in (9, 10, 15, 16, 21, 22)
        return rgb(255, 255, 255) if on else None
    return pixel


def hand_cursor(x, y):
    finger = 4 <= x <= 7 and 1 <= y <= 12
    palm = 4 <= x <= 16 and 10 <= y <= 22
    knuckles = 8 <= x <= 16 and 8 <= y <= 12
    inside = finger or palm or knuckles
    if not inside:
        near = any(
            (4 <= x + dx <= 7 and 1 <= y + dy <= 12) or (4 <= x + dx <= 16 and 8 <= y + dy <= 22)
            for dx in (-1, 0, 1) for dy in (-1, 0, 1))
        return 'black' if near else None
    return 'white'


def app_icon(x, y):
    # A blue disk platter with a green recovery arrow, drawn on a 32 x 32 grid.
    dx, dy = x - 15.5, y - 15.5
    r = (dx * dx + dy * dy) ** 0.5
    if r > 15:
        return None
    if 7 <= x <= 24 and 13 <= y <= 18 or 20 <= x <= 27 and abs(y - 15.5) <= (27 - x) * 0.9:
        return rgb(40, 170, 70)
    if r < 3:
        return rgb(230, 230, 240)
    return lerp(rgb(60, 110, 200), rgb(20, 50, 120), r / 15)


def multi_ico(draw, sizes):
    images = [(s, icon_image(s, lambda x, y, s=s: draw(x * 32 // s, y * 32 // s))) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    return out + b''.join(d for _, d in images)


def splash(x, y):
    # A calm diagonal blend with a band where the product name is painted.
    base = lerp(rgb(205, 228, 227), rgb(80, 136, 195), (x + y) / 700)
    if 110 <= y <= 190:
        return lerp(base, rgb(255, 255, 255), 0.35)
    return base


# Pixels of this colour are left out when a header picture is drawn: the
# header's own gradient shows there, so a picture has no visible edge.
KEY = rgb(255, 0, 255)


def platter(cx, cy, radius):
    # A disk platter seen from above: a shaded ring around a dark hub, with a
    # light sheen across it; KEY elsewhere.
    def pixel(x, y):
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        if d > radius:
            return KEY
        if d <= radius * 0.2:
            return rgb(70, 90, 125)
        base = lerp(rgb(225, 235, 248), rgb(150, 175, 212), d / radius)
        if abs((x - cx) - (y - cy)) < radius * 0.15:
            return lerp(base, rgb(255, 255, 255), 0.45)
        return base
    return pixel


def header_picture(x, y):
    # A platter near the right end of the header picture, over the banner.
    # Clear of the mode buttons, which start 48 pixels down the picture.
    return platter(548, 24, 21)(x, y)


def panel_header(x, y):
    # The side panel's header: a platter in its middle.
    return platter(95, 35, 28)(x, y)


def check_states(x, y):
    # The four 13 x 13 state images of the check trees: nothing, an empty box,
    # a grey box with a dark grey tick (partly), a white box with a red tick.
    # Only the ticked box shows red, so that at this size a partly ticked box
    # is never taken for a ticked one.
    x0 = x % 13
    i = x // 13
    if i == 0:
        return rgb(255, 255, 255)
    if x0 in (0, 12) or y in (0, 12):
        return rgb(28, 81, 128)
    tick = (3 <= x0 <= 5 and 5 + (x0 - 3) <= y <= 7 + (x0 - 3)) or (6 <= x0 <= 9 and 6 - (x0 - 6) <= y <= 8 - (x0 - 6))
    if i == 2:
        return rgb(96, 96, 96) if tick else rgb(200, 200, 200)
    return rgb(220, 40, 40) if i == 3 and tick else rgb(250, 250, 250)


def volume_icon(x, y):
    # A grey drive case with a green light, on a 32 x 32 grid.
    if 3 <= x <= 28 and 10 <= y <= 22:
        if 22 <= x <= 25 and 18 <= y <= 19:
            return rgb(40, 200, 70)
        return lerp(rgb(200, 204, 212), rgb(120, 126, 140), (y - 10) / 12)
    return None


def devices_icon(x, y):
    # The chooser's banner mark: a drive with a magnifier ring.
    dx, dy = x - 20, y - 12
    if 100 <= dx * dx + dy * dy <= 144 or (x - y == 0 and 4 <= x <= 12):
        return rgb(60, 110, 200)
    return volume_icon(x, y)

def folder_icon(opened, deleted=False, unknown=False):
    # A manila folder on a 32 x 32 grid; an opened one shows its front flap
    # tilted, a deleted one a red cross, an unknown one a question mark.
    edge = rgb(150, 110, 30)

    def pixel(x, y):
        if deleted and 18 <= x <= 29 and 18 <= y <= 29 and (abs(x - y) <= 1 or abs(x + y - 47) <= 1):
            return rgb(210, 30, 30)
        if unknown and ((12 <= x <= 19 and y in (11, 12)) or (x in (18, 19) and 11 <= y <= 17) or
                        (14 <= x <= 17 and y in (16, 17)) or (x in (14, 15) and 16 <= y <= 20) or
                        (x in (14, 15) and 23 <= y <= 24)):
            return rgb(30, 60, 160)
        if 3 <= x <= 13 and 5 <= y <= 8:
            return edge if y == 5 or x in (3, 13) else rgb(240, 200, 90)
        if not (3 <= x <= 28 and 8 <= y <= 26):
            return None
        if opened and y >= 13:
            shift = (26 - y) // 3
            if x < 3 + shift or x > 28:
                return rgb(225, 180, 70)
            return edge if y in (13, 26) else rgb(255, 220, 120)
        if x in (3, 28) or y in (8, 26):
            return edge
        return rgb(245, 205, 95)
    return pixel


def drive_icon(x, y):
    # A hard drive seen from the front, with its activity light.
    if 2 <= x <= 29 and 11 <= y <= 22:
        if x in (2, 29) or y in (11, 22):
            return rgb(80, 84, 96)
        if 23 <= x <= 26 and 17 <= y <= 19:
            return rgb(40, 200, 70)
        return lerp(rgb(214, 218, 226), rgb(140, 146, 160), (y - 11) / 11)
    return None


def file_icon(deleted):
    # A sheet with a folded corner and a few lines of text; a deleted one
    # carries a red cross.
    def pixel(x, y):
        if deleted and 16 <= x <= 29 and 16 <= y <= 29 and (abs(x - y) <= 1 or abs(x + y - 45) <= 1):
            return rgb(210, 30, 30)
        if not (6 <= x <= 25 and 2 <= y <= 29):
            return None
        if x + (29 - y) > 52 - 6 and y < 10:
            return None
        if x in (6, 25) or y in (2, 29) or x - y == 16:
            return rgb(90, 100, 120)
        if 10 <= x <= 21 and y in (12, 16, 20, 24):
            return rgb(150, 160, 180)
        return rgb(255, 255, 255)
    return pixel


def operation_picture(x, y):
    # The Operation Progress dialog's left picture: a tall blue blend with a
    # platter whose light ring suggests the read head at work.
    base = lerp(rgb(122, 165, 210), rgb(43, 84, 140), y / 306)
    dx, dy = x - 89, y - 120
    r = (dx * dx + dy * dy) ** 0.5
    if r < 6:
        return rgb(230, 230, 240)
    if r < 60:
        ring = 0.55 if 40 <= r < 44 else 0.25
        return lerp(base, rgb(255, 255, 255), ring)
    return base


def reload_picture(x, y):
    # The reload box: a calm blend with a band of progress blocks.
    base = lerp(rgb(205, 228, 227), rgb(80, 136, 195), (x + 2 * y) / 800)
    if 140 <= y <= 156 and 40 <= x < 360 and (x - 40) % 20 < 16:
        return lerp(rgb(40, 170, 70), rgb(20, 110, 50), (x - 40) / 320)
    return base


def sky_cloud(x, y):
    # The partition explorer's caption picture: a blue sky with a cloud.
    cloud = ((x - 12) ** 2 + (y - 18) ** 2 < 40) or ((x - 19) ** 2 + (y - 15) ** 2 < 52) or \
        ((x - 25) ** 2 + (y - 19) ** 2 < 30) or (10 <= x <= 27 and 18 <= y <= 23)
    if cloud:
        return lerp(rgb(255, 255, 255), rgb(214, 224, 236), max(0, y - 12) / 12)
    return lerp(rgb(60, 120, 210), rgb(160, 200, 240), y / 31)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        'header_right.bmp': bmp(2, 19, header_edge(1)),
        'header_strip.bmp': bmp(1, 17, header_strip),
        'header_left.bmp': bmp(2, 17, header_edge(0)),
        'hscroll_left.bmp': bmp(26, 12, arrow_piece(26, 12, 'left')),
        'hscroll_channel.bmp': bmp(1, 12, channel(False)),
        'hscroll_right.bmp': bmp(26, 12, arrow_piece(26, 12, 'right')),
        'hscroll_thumb.bmp': bmp(26, 12, thumb_piece(26, 12, False)),
        'vscroll_top.bmp': bmp(12, 11, lambda x, y: BAR_DARK),
        'vscroll_up.bmp': bmp(12, 26, arrow_piece(12, 26, 'up')),
        'vscroll_channel.bmp': bmp(12, 1, channel(True)),
        'vscroll_down.bmp': bmp(12, 26, arrow_piece(12, 26, 'down')),
        'vscroll_bottom.bmp': bmp(11, 11, lambda x, y: BAR_DARK),
        'vscroll_thumb.bmp': bmp(12, 26, thumb_piece(12, 26, True)),
        'tip_bulb.bmp': bmp(55, 53, bulb),
        'check_off.ico': ico(box_icon(False)),
        'check_on.ico': ico(box_icon(True)),
        'drop_pressed.ico': ico(drop_icon(True)),
        'drop_rest.ico': ico(drop_icon(False)),
        'drop_hover.ico': ico(drop_icon(False)),
        'caption_close.ico': ico(caption_icon('close')),
        'caption_maximize.ico': ico(caption_icon('maximize')),
        'caption_minimize.ico': ico(caption_icon('minimize')),
        'caption_menu.ico': ico(caption_icon('menu')),
        'hand.cur': cur(32, (5, 0), hand_cursor),
        'app.ico': multi_ico(app_icon, (16, 32)),
        'splash.bmp': bmp(400, 300, splash),
        'header_picture.bmp': bmp(584, 72, header_picture),
        'panel_header.bmp': bmp(190, 72, panel_header),
        'check_states.bmp': bmp(52, 13, check_states),
        'volume.ico': multi_ico(volume_icon, (48,)),
        'devices_banner.ico': multi_ico(devices_icon, (32,)),
        'tree_drive.ico': ico(drive_icon),
        'tree_folder.ico': ico(folder_icon(False)),
        'tree_folder_deleted.ico': ico(folder_icon(False, deleted=True)),
        'tree_folder_unknown.ico': ico(folder_icon(False, unknown=True)),
        'tree_folder_open.ico': ico(folder_icon(True)),
        'tree_folder_open_deleted.ico': ico(folder_icon(True, deleted=True)),
        'file_deleted.ico': ico(file_icon(True)),
        'file.ico': ico(file_icon(False)),
        'list_separator.bmp': bmp(600, 1, lambda x, y: lerp(rgb(0x22, 0x60, 0x96), rgb(0xF1, 0xF4, 0xF6), x / 599)),
        'operation_picture.bmp': bmp(178, 306, operation_picture),
        'reload_picture.bmp': bmp(400, 202, reload_picture),
        'sky_cloud.bmp': bmp(32, 32, sky_cloud),
        'about_logo.bmp': bmp(80, 16, lambda x, y: lerp(rgb(53, 114, 177), rgb(40, 170, 70), x / 80)),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
