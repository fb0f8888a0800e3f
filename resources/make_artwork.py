#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Renders the pedal's artwork: resources/skin.png and resources/lever.png.

The pedal is a 3D model rendered with POV-Ray from straight above (an orthographic camera, one
world unit per skin pixel), so every control lands on its exact skin coordinates. It stands in a
small studio that the scene builds itself: a large softbox up and to the left, a tall strip light
on the right, white cards low on the left and in front, and a scrim overhead, each an emissive
panel that only reflections see, paired with an area light of the same size and place.

The editor turns each knob's circle of the skin, so that circle must look the same at any angle.
Each knob is therefore rendered a second time in a studio that is rotation-symmetric about its own
axis (rings of light round it and an area light straight above it), and that render replaces the
circle, blended into the main render just outside it. Nothing in the main render casts a shadow
towards a knob; each knob's contact shade is the same all round.

Renders are written as Radiance HDR; Python with Pillow and NumPy adds lens fall-off, a little
halation, a film-like shoulder for the highlights and fine grain, and writes the PNGs.

Run it by hand when the artwork changes (it is never run by the build):
    python3 resources/make_artwork.py [--preview] [--keep WORKDIR]
It needs Debian's povray, python3-pil, python3-numpy and fonts-ebgaramond-extra (EB Garamond,
SIL Open Font License, which allows embedding); as root it installs whichever are missing.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PACKAGES = ["povray", "python3-pil", "python3-numpy", "fonts-ebgaramond-extra"]
FONT_DIR = Path("/usr/share/fonts/truetype/ebgaramond")
FONT_REGULAR = FONT_DIR / "EBGaramond12-Regular.ttf"
FONT_ITALIC = FONT_DIR / "EBGaramond12-Italic.ttf"
FONT_SMALL_CAPS = FONT_DIR / "EBGaramondSC12-Regular.ttf"

SKIN = 1254
KNOBS = [("Mass", 255, 213), ("Gravity", 439, 209), ("Orbit", 628, 209), ("Distance", 819, 208), ("Mix", 1007, 210)]
KNOB_CIRCLE = 62                     # the editor turns everything inside this radius
KNOB_BLEND = (KNOB_CIRCLE, KNOB_CIRCLE + 5.0)  # the knob's own render fades into the main one here, inside the scale marks
KNOB_RENDER = 72                     # half the side of each knob's own render
LAMP = (627, 794)
LAMP_SHADE = 46                      # the editor darkens this far round the lamp when it is off
FOOTSWITCH = (627, 880)
SPRITE = (895, 370, 100, 130)        # lever frame area on the skin
LEVER_AXIS = (895 + 53, 370 + 65)    # the lever's pivot: the middle of sprite columns 31..74
HIT_AREA = (895, 375, 195, 117)      # mode labels sit in its three bands
MODES = ["Apple", "Orbital", "Principia"]
LEVER_TILT_DEGREES = [30.0, 0.0, -30.0]  # frame 0 up, 1 centred, 2 down
ENCLOSURE = (118, 28, 1137, 1197)    # x0, y0, x1, y1 in skin pixels
ENCLOSURE_CORNER = 46
SCREWS = [(164, 72), (1091, 72), (164, 1153), (1091, 1153)]


def ensure_tools():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True).stdout.find("install ok installed") < 0]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f"make_artwork: please install {' '.join(missing)} (apt-get install ...)")
    print(f"[artwork] installing {' '.join(missing)}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing], check=True, env=env, stdout=subprocess.DEVNULL)


def world(x, y, h):
    """Skin pixels (x right, y down) and height above the top face to POV-Ray's world."""
    return (x, SKIN - y, -h)


def normalized(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def vec(v):
    return "<" + ", ".join(f"{c:.4f}" for c in v) + ">"


def softbox(name, azimuth_xy, elevation_degrees, distance, half_width, half_height, glow, light, samples, edge=0.35):
    """A rectangular softbox aimed at the pedal's centre, seen only in reflections, and its area light.

    azimuth_xy points from the pedal towards the light in skin axes; half_width runs level, half_height
    up the light's face. The panel's glow falls off smoothly over its outer edge fraction, as a
    diffuser's does, and is a little hotter in the middle."""
    ax, ay = normalized(azimuth_xy)
    el = math.radians(elevation_degrees)
    pedal = ((ENCLOSURE[0] + ENCLOSURE[2]) / 2.0, (ENCLOSURE[1] + ENCLOSURE[3]) / 2.0)
    c = world(pedal[0] + ax * distance * math.cos(el), pedal[1] + ay * distance * math.cos(el), distance * math.sin(el))
    facing = normalized([t - p for t, p in zip(world(*pedal, 0), c)])
    level = normalized(cross(facing, (0.0, 0.0, -1.0)))  # perpendicular to the facing direction and to straight up
    hu = [a * half_width for a in level]
    hv = [a * half_height for a in cross(facing, level)]
    su, sv = samples
    return f"""
// {name}
polygon {{ 5, <-1, -1>, <1, -1>, <1, 1>, <-1, 1>, <-1, -1>
    pigment {{ function {{ Smooth((1 - abs(x)) / {edge}) * Smooth((1 - abs(y)) / {edge}) * (1 - 0.18 * (x * x + y * y)) }}
        color_map {{ [0 color rgb 0] [1 color rgb {glow}] }} }}
    finish {{ emission 1 diffuse 0 }}
    matrix <{hu[0]:.4f}, {hu[1]:.4f}, {hu[2]:.4f}, {hv[0]:.4f}, {hv[1]:.4f}, {hv[2]:.4f}, {facing[0]:.4f}, {facing[1]:.4f}, {facing[2]:.4f}, {c[0]:.4f}, {c[1]:.4f}, {c[2]:.4f}>
    no_image no_shadow
}}
light_source {{ {vec(c)} color rgb {light}
    area_light {vec([2 * a for a in hu])}, {vec([2 * a for a in hv])}, {su}, {sv} adaptive 1 jitter
    fade_distance {distance} fade_power 2 }}
"""


def main_studio():
    """The studio of the main render: bright up and to the left, dark elsewhere, as pedals are shot."""
    return "\n".join([
        softbox("the key: a large softbox up and to the left", (-0.55, -0.83), 57, 2600, 1400, 1100, 4.2, 1.25, (9, 7)),
        softbox("a tall strip light on the right, low, for the right-hand edges and facets", (1.0, 0.12), 28, 2600, 1500, 1000, 4.0, 0.30, (9, 5), edge=0.4),
        softbox("a low bounce card at the front", (-0.25, 1.0), 12, 2400, 1300, 260, 0.9, 0.10, (7, 2), edge=0.5),
        softbox("a white card on the left, low, for the left-hand sides of the chrome", (-1.0, 0.15), 22, 2200, 1300, 420, 1.1, 0.08, (7, 2), edge=0.5),
        """
// A round scrim overhead, round the camera: what flat metal shows. Lit unevenly, as a real one is, it
// fades from the key's side to the other, so flat metal shows a soft gradient rather than a tone.
disc { 0, z, 1
    pigment { function { Smooth((1 - sqrt(x * x + y * y)) / 0.7) * (0.1 + 0.9 * Smooth(0.5 - 0.8 * (x - y))) }
        color_map { [0 color rgb 0] [1 color rgb 1.3] } }
    finish { emission 1 diffuse 0 }
    scale <1100, 1100, 1> translate S(600, 560, 2400)
    no_image no_shadow
}
light_source { S(520, 470, 2400) color rgb 0.22 area_light <1200, 0, 0>, <0, 1200, 0>, 5, 5 adaptive 1 jitter }
""",
        """
// The room beyond the lights: dark, a little lighter towards the ceiling.
sky_sphere { pigment { function { max(0, min(1, -z)) } color_map { [0 color rgb 0.006] [1 color rgb 0.022] } } }
""",
    ])


def knob_studio(cx, cy):
    """A studio that looks the same from any angle about the knob's axis: a broad ring of light
    overhead, a low ring round the set, and an area light straight above."""
    return f"""
#declare KnobAxis = {vec(world(cx, cy, 0))};
// What the knob reflects, by angle from straight up (in 90ths): the spun cap shows the overhead
// ring as a bright band round its middle, the knurled chamfer the low ring.
sky_sphere {{ pigment {{ function {{ acos(max(-1, min(1, -z))) / (pi / 2) }}
    color_map {{
        [0.000 color rgb 0.30] [0.10 color rgb 0.36] [0.17 color rgb 0.9] [0.23 color rgb 1.5] [0.28 color rgb 0.9]
        [0.32 color rgb 0.12] [0.38 color rgb 0.03] [0.62 color rgb 0.02]
        [0.70 color rgb 0.7] [0.82 color rgb 0.7] [0.90 color rgb 0.02] }} }} }}
light_source {{ {vec(world(cx, cy, 1600))} color rgb 1.2
    area_light <1500, 0, 0>, <0, 1500, 0>, 13, 13 circular }}
light_source {{ {vec(world(cx, cy, 6000))} color rgb 0.25 shadowless }}
"""


COMMON = r"""
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 10 }
#default { finish { ambient 0 diffuse 0.8 } }

// Skin pixels to world: x right, y up, height towards the camera.
#macro S(X, Y, H) <X, 1254 - (Y), -(H)> #end
// 0 below 0, 1 above 1, a smooth step between: the soft edge of a diffuser.
#declare Smooth = function(T) { select(T, 0, select(T - 1, T * T * (3 - 2 * T), 1)) }

#declare Ink = texture {
    pigment { color srgb <0.93, 0.87, 0.72> }
    normal { granite 0.05 scale 0.8 }
    finish { diffuse 0.85 specular 0.12 roughness 0.05 }
}
#declare Gold = texture {
    pigment { color srgb <0.82, 0.66, 0.36> }
    normal { granite 0.08 scale 0.6 }
    finish { diffuse 0.55 specular 0.45 roughness 0.03 metallic brilliance 2 reflection { 0.08 metallic } }
}
// Polished chrome: nearly a mirror, so what it shows is the studio.
#declare Chrome = texture {
    pigment { color srgb <0.90, 0.90, 0.91> }
    finish { diffuse 0.03 specular 0.25 roughness 0.002 reflection { 0.78 metallic } brilliance 4 metallic }
}
// Nickel-plated steel with a satin finish: softer reflections, a little diffuse.
#declare SatinChrome = texture {
    pigment { color srgb <0.76, 0.76, 0.77> }
    normal { granite 0.05 scale 0.5 }
    finish { diffuse 0.07 specular 0.3 roughness 0.02 reflection { 0.6 metallic } metallic }
}
"""

TEXT_MACROS = r"""
#macro Centred(Obj, CX, BaselineY, H)
    #local W = max_extent(Obj).x - min_extent(Obj).x;
    object { Obj translate <-min_extent(Obj).x - W / 2, 0, 0> translate S(CX, BaselineY, H) }
#end
#macro LeftAligned(Obj, X, BaselineY, H)
    object { Obj translate <-min_extent(Obj).x, 0, 0> translate S(X, BaselineY, H) }
#end
// Printed ink stands a fraction of a pixel proud of the paint.
#macro Print(Font, Str, Size)
    text { ttf Font Str 0.5, 0 scale <Size, Size, 1> translate <0, 0, -0.3> texture { Ink } }
#end
#macro PrintIn(Font, Str, Size, Tex)
    text { ttf Font Str 0.5, 0 scale <Size, Size, 1> translate <0, 0, -0.3> texture { Tex } }
#end
"""


def paint_textures(knob_pass):
    """The powder coat. The main render adds its uneven sheen and the marks of handling; a knob's
    own render keeps the coat even, so the circle the editor turns looks the same at every angle.
    Its grain is in the colour, not in the surface's normals: POV-Ray bends the normals of blended
    textures along the blending pattern, which would emboss the sheen's blotches."""
    base = """
#declare CoatColour = pigment { granite scale 1.2 color_map { [0 color srgb <0.160, 0.110, 0.073>] [1 color srgb <0.186, 0.129, 0.086>] } }
#declare Coat = texture {
    pigment { CoatColour }
    finish { diffuse 0.72 specular 0.004 roughness 0.08 phong 0.024 phong_size 30 reflection { 0, 0.2 fresnel } conserve_energy }
}
"""
    if knob_pass:
        return base + "#declare Paint = texture { Coat }\n#declare PaintInterior = interior { ior 1.5 }\n"
    return base + """
// Where the coat cured a little glossier; powder coat is never perfectly even.
#declare CoatSatin = texture {
    pigment { CoatColour }
    finish { diffuse 0.70 specular 0.008 roughness 0.05 phong 0.034 phong_size 30 reflection { 0, 0.22 fresnel } conserve_energy }
}
#declare CoatEven = texture { bozo turbulence 0.7 octaves 3 scale <260, 190, 260> texture_map { [0.25 Coat] [0.85 CoatSatin] } }
// Skin oil polishes the coat where hands and feet have been: it mirrors a little of the studio.
#declare CoatOiled = texture {
    pigment { CoatColour }
    finish { diffuse 0.70 specular 0.04 roughness 0.02 phong 0.06 phong_size 60 reflection { 0.015, 0.3 fresnel } conserve_energy }
}
// Scuffs and worn edges: the coat rubbed thin, paler and dull, the metal showing at the worst.
#declare CoatWorn = texture {
    pigment { granite scale 0.6 color_map { [0 color srgb <0.30, 0.26, 0.22>] [1 color srgb <0.40, 0.35, 0.30>] } }
    finish { diffuse 0.62 specular 0.25 roughness 0.02 metallic 0.6 reflection { 0.06 metallic } }
}
#declare Handled = texture { pigment_pattern { image_map { png "smudges.png" interpolate 2 } scale <1254, 1254, 1> } texture_map { [0 CoatEven] [1 CoatOiled] } }
#declare Paint = texture { pigment_pattern { image_map { png "scuffs.png" interpolate 2 } scale <1254, 1254, 1> } texture_map { [0 Handled] [1 CoatWorn] } }
#declare PaintInterior = interior { ior 1.5 }
"""


def scene_skin(region, knob=None):
    """The pedal seen from above, framed on region (x, y, width, height in skin pixels).

    With knob (its centre), the studio is the one symmetric about that knob's axis."""
    x0, y0, x1, y1 = ENCLOSURE
    R, r = ENCLOSURE_CORNER, 16  # corner radius in the face, radius of the rounded top edge
    knob_objects = []
    for name, cx, cy in KNOBS:
        knob_objects.append(f"Knob({cx}, {cy})")
        knob_objects.append(f"Ticks({cx}, {cy})")
        knob_objects.append(f"Centred(Print(FontSC, \"{name}\", 34), {cx}, {cy + 108}, 0)")

    hx, hy, hw, hh = HIT_AREA
    labels = []
    for k, mode in enumerate(MODES):
        band_centre = hy + hh * (k + 0.5) / 3.0
        labels.append(f"LeftAligned(Print(FontSC, \"{mode}\", LabelSize), {hx + 96}, {band_centre} + CapHeight / 2, 0)")
        labels.append(f"box {{ S({hx + 82}, {band_centre - 0.9}, 0.3), S({hx + 92}, {band_centre + 0.9}, -0.1) texture {{ Gold }} }}")

    rx, ry, rw, rh = region
    studio = knob_studio(*knob) if knob else main_studio()
    screws = " ".join(f"Screw({sx}, {sy})" for sx, sy in SCREWS)
    return COMMON + TEXT_MACROS + paint_textures(knob is not None) + studio + f"""
camera {{ orthographic location <{rx + rw / 2.0}, {SKIN - (ry + rh / 2.0)}, -4000> look_at <{rx + rw / 2.0}, {SKIN - (ry + rh / 2.0)}, 0> right <{rw}, 0, 0> up <0, {rh}, 0> }}

#declare FontRegular = "{FONT_REGULAR}";
#declare FontItalic = "{FONT_ITALIC}";
#declare FontSC = "{FONT_SMALL_CAPS}";

// The table: a dark slate top, matte with a faint sheen.
plane {{ z, 262 pigment {{ granite scale 40 color_map {{ [0 color srgb <0.075, 0.072, 0.07>] [1 color srgb <0.10, 0.096, 0.092>] }} }}
    normal {{ granite 0.3 scale 3 }} finish {{ diffuse 0.7 specular 0.008 roughness 0.05 }} }}

// The die-cast enclosure: a rounded box in espresso powder coat.
#macro RRect(XA, YA, XB, YB, Rad, ZT, ZB)
    union {{
        box {{ <XA + Rad, YA, ZT>, <XB - Rad, YB, ZB> }}
        box {{ <XA, YA + Rad, ZT>, <XB, YB - Rad, ZB> }}
        cylinder {{ <XA + Rad, YA + Rad, ZT>, <XA + Rad, YA + Rad, ZB>, Rad }}
        cylinder {{ <XB - Rad, YA + Rad, ZT>, <XB - Rad, YA + Rad, ZB>, Rad }}
        cylinder {{ <XA + Rad, YB - Rad, ZT>, <XA + Rad, YB - Rad, ZB>, Rad }}
        cylinder {{ <XB - Rad, YB - Rad, ZT>, <XB - Rad, YB - Rad, ZB>, Rad }}
    }}
#end
#declare X0 = {x0}; #declare X1 = {x1}; #declare Y0 = 1254 - {y1}; #declare Y1 = 1254 - {y0};
#declare Rc = {R}; #declare Rf = {r};
union {{
    RRect(X0 + Rf, Y0 + Rf, X1 - Rf, Y1 - Rf, Rc - Rf, 0, 260)
    RRect(X0, Y0, X1, Y1, Rc, Rf, 260)
    cylinder {{ <X0 + Rc, Y0 + Rf, Rf>, <X1 - Rc, Y0 + Rf, Rf>, Rf }}
    cylinder {{ <X0 + Rc, Y1 - Rf, Rf>, <X1 - Rc, Y1 - Rf, Rf>, Rf }}
    cylinder {{ <X0 + Rf, Y0 + Rc, Rf>, <X0 + Rf, Y1 - Rc, Rf>, Rf }}
    cylinder {{ <X1 - Rf, Y0 + Rc, Rf>, <X1 - Rf, Y1 - Rc, Rf>, Rf }}
    torus {{ Rc - Rf, Rf rotate x * 90 translate <X0 + Rc, Y0 + Rc, Rf> }}
    torus {{ Rc - Rf, Rf rotate x * 90 translate <X1 - Rc, Y0 + Rc, Rf> }}
    torus {{ Rc - Rf, Rf rotate x * 90 translate <X0 + Rc, Y1 - Rc, Rf> }}
    torus {{ Rc - Rf, Rf rotate x * 90 translate <X1 - Rc, Y1 - Rc, Rf> }}
    texture {{ Paint }}
    interior {{ PaintInterior }}
}}

// Knobs: black bakelite with a knurled edge and a spun brass cap. Only a knob's own render, in
// a studio symmetric about its axis, lets it cast a shadow (which then falls straight down).
#declare Bakelite = texture {{
    pigment {{ color srgb <0.045, 0.042, 0.040> }}
    finish {{ diffuse 0.6 specular 0.07 roughness 0.03 reflection {{ 0.015, 0.2 fresnel }} conserve_energy }}
}}
// Spun brass: fine concentric grooves spread each reflection along the radius.
#declare SpunBrass = texture {{
    pigment {{ color srgb <0.80, 0.62, 0.33> }}
    normal {{ onion 0.22 scale 0.55 }}
    finish {{ diffuse 0.05 specular 0.2 roughness 0.01 brilliance 2 metallic reflection {{ 0.8 metallic }} }}
}}
#declare KnobShape = union {{
    // the skirt
    cone {{ <0, 0, 0>, 50, <0, 0, -12>, 46.5 texture {{ Bakelite }} }}
    // the knurled body and its chamfer
    difference {{
        union {{
            cylinder {{ <0, 0, -11>, <0, 0, -49>, 44.5 }}
            cone {{ <0, 0, -49>, 44.5, <0, 0, -56>, 30 }}
        }}
        #for (G, 0, 47)
            box {{ <-1.1, 35, -70>, <1.1, 50, -24> rotate z * (G * 7.5) }}
        #end
        texture {{ Bakelite }}
        interior {{ ior 1.5 }}
    }}
    // the cap, domed, its edge turned off at 45 degrees
    intersection {{
        sphere {{ <0, 0, 70>, 131 }}
        cylinder {{ <0, 0, -50>, <0, 0, -70>, 33 }}
        cone {{ <0, 0, -50>, 37, <0, 0, -66>, 21 }}
        texture {{ SpunBrass }}
    }}
    // the pointer: a cream line across cap and chamfer, pointing straight up
    box {{ <-2.3, 9, -62.5>, <2.3, 43, -56> texture {{ Ink }} }}
    #ifndef (KnobAxis) no_shadow #end
}}
#macro Knob(CX, CY)
    object {{ KnobShape translate S(CX, CY, 0) }}
    // contact shade under the skirt, the same all round: the light the knob keeps from the paint
    disc {{ S(CX, CY, 0.15), -z, 74
        pigment {{ cylindrical rotate x * 90 scale 74 color_map {{
            [0.0 color rgbt <0, 0, 0, 1>] [0.1 color rgbt <0, 0, 0, 0.93>] [0.22 color rgbt <0, 0, 0, 0.72>] [0.32 color rgbt <0, 0, 0, 0.5>] [1 color rgbt <0, 0, 0, 0.45>] }}
            translate S(CX, CY, 0) }}
        finish {{ diffuse 0 }} no_shadow }}
#end
// Scale marks outside the knob's circle: eleven from -150 to +150 degrees.
#macro Ticks(CX, CY)
    #for (I, 0, 10)
        #local A = -150 + I * 30;
        #local L = 7;
        #if (I = 0 | I = 5 | I = 10) #local L = 11; #end
        box {{ <-1.4, 68, -0.35>, <1.4, 68 + L, 0.05> rotate z * -A texture {{ Gold }} translate S(CX, CY, 0) }}
    #end
#end

{chr(10).join(knob_objects)}

// Title, maker and the orbit graphic.
Centred(PrintIn(FontRegular, "Ossick Veltrane", 82, Ink), 627.5, 612, 0)
Centred(PrintIn(FontItalic, "gravitational reverberation", 30, Gold), 627.5, 660, 0)
Centred(Print(FontSC, "Brelloc Audio", 40), 627.5, 1128, 0)
Centred(PrintIn(FontItalic, "hand-wired in the orbit of Earth", 23, Gold), 627.5, 1160, 0)
#declare OrbitRing = difference {{
    cylinder {{ <0, 0, -0.3>, <0, 0, 0.05>, 1 scale <366, 102, 1> }}
    cylinder {{ <0, 0, -0.4>, <0, 0, 0.1>, 1 scale <363.6, 99.6, 1> }}
}}
object {{ OrbitRing texture {{ Gold }} translate S(627.5, 585, 0) }}
// dotted outer orbit of the perturbing body
#for (I, 0, 71)
    #local A = I * 5;
    cylinder {{ <0, 0, -0.3>, <0, 0, 0.05>, 1.7 translate <cos(radians(A)) * 430, sin(radians(A)) * 150, 0> texture {{ Gold }} translate S(627.5, 585, 0) }}
#end
#declare Focus = sqrt(366 * 366 - 102 * 102);
cylinder {{ <0, 0, -0.4>, <0, 0, 0.05>, 9 texture {{ Gold }} translate S(627.5 - Focus, 585, 0) }}
cylinder {{ <0, 0, -0.4>, <0, 0, 0.05>, 5.5 texture {{ Ink }} translate S(627.5 + 366 * cos(radians(305)), 585 - 102 * sin(radians(305)), 0) }}
cylinder {{ <0, 0, -0.4>, <0, 0, 0.05>, 4 texture {{ Gold }} translate S(627.5 + 430 * cos(radians(130)), 585 - 150 * sin(radians(130)), 0) }}

// In the lower third, the maker's motto between two gold rules, each ending in a small lozenge.
Centred(PrintIn(FontItalic, "hypotheses non fingo", 27, Gold), 627.5, 1040, 0)
#declare MottoHalf = 122;
#for (Side, -1, 1, 2)
    box {{ S(627.5 + Side * (MottoHalf + 14), 1031.4, 0.3), S(627.5 + Side * (MottoHalf + 104), 1032.6, -0.05) texture {{ Gold }} }}
    box {{ <-3.2, -3.2, -0.35>, <3.2, 3.2, 0.05> rotate z * 45 texture {{ Gold }} translate S(627.5 + Side * (MottoHalf + 110), 1032, 0) }}
#end

// The mode toggle's bushing: a chamfered hex nut and a threaded collar. The lever is a sprite of its own.
#declare Hex = prism {{ linear_sweep linear_spline -10, 0, 7,
    <21, 0>, <10.5, 18.19>, <-10.5, 18.19>, <-21, 0>, <-10.5, -18.19>, <10.5, -18.19>, <21, 0> }}
// A nut whose top corners are turned off at 30 degrees, as real nuts are: the facets catch the light.
#macro Nut(Scale, Height, X, Y, H)
    #local Flat = 18.19 * Scale;
    intersection {{
        object {{ Hex scale <Scale, Height / 10, Scale> rotate x * 90 rotate z * 15 }}
        cone {{ <0, 0, -Height>, Flat * 0.97, <0, 0, -Height + Flat * 0.6>, Flat * 0.97 + Flat * 0.6 * 1.732 }}
        texture {{ SatinChrome }}
        translate S(X, Y, H)
    }}
#end
Nut(1.2, 9, {LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 2)
difference {{
    union {{
        cylinder {{ <0, 0, -9>, <0, 0, -20.5>, 15 }}
        torus {{ 13.5, 1.5 rotate x * 90 translate <0, 0, -20.5> }}
        cylinder {{ <0, 0, -20.5>, <0, 0, -22>, 13.5 }}
    }}
    cylinder {{ <0, 0, -10>, <0, 0, -23>, 7 }}
    torus {{ 7, 1 rotate x * 90 translate <0, 0, -22> }}
    texture {{ Chrome normal {{ onion 0.5 scale 1.3 }} }}
    translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 0)
}}
cylinder {{ <0, 0, -12>, <0, 0, -21>, 7.2 pigment {{ color rgb 0.004 }} translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 0) }}

// Mode labels, one in each band of the click area, with a gold leader from the toggle.
// The longest label fits between the leader and the right edge of the click area.
#declare Longest = text {{ ttf FontSC "Principia" 0.5, 0 }}
#declare LabelSize = min(26, {hx + hw - 3 - (hx + 96)} / (max_extent(Longest).x - min_extent(Longest).x));
#declare CapGlyph = text {{ ttf FontSC "H" 0.5, 0 scale <LabelSize, LabelSize, 1> }}
#declare CapHeight = max_extent(CapGlyph).y;
{chr(10).join(labels)}

// The status lamp: a flush LED lens, shown lit, with its glow on the paint.
intersection {{
    sphere {{ <0, 0, 30>, 33 }}
    cylinder {{ <0, 0, 1>, <0, 0, -5>, 14 }}
    pigment {{ color srgb <1.0, 0.62, 0.22> }}
    finish {{ emission 2.2 diffuse 0.2 specular 0.9 roughness 0.01 }}
    translate S({LAMP[0]}, {LAMP[1]}, 0)
}}
disc {{ S({LAMP[0]}, {LAMP[1]}, 3.2), -z, 5.5 pigment {{ color srgb <1, 0.93, 0.72> }} finish {{ emission 3.5 diffuse 0 }} no_shadow }}
disc {{ S({LAMP[0]}, {LAMP[1]}, 0.2), -z, 45
    pigment {{ cylindrical rotate x * 90 scale 45 poly_wave 1.6 color_map {{
        [0.0 color srgbt <1.0, 0.42, 0.06, 1>] [0.25 color srgbt <1.0, 0.45, 0.08, 0.9>] [0.55 color srgbt <1.0, 0.5, 0.12, 0.62>] [0.69 color srgbt <1.0, 0.55, 0.16, 0.4>] [1 color srgbt <1.0, 0.6, 0.2, 0.3>] }}
        translate S({LAMP[0]}, {LAMP[1]}, 0) }}
    finish {{ emission 1.0 diffuse 0 }} no_shadow }}

// The footswitch: spun washer, chamfered hex nut, the threaded bushing above it and a polished
// actuator with a domed top.
cylinder {{ <0, 0, 0>, <0, 0, -2.8>, 57 texture {{ SatinChrome }} translate S({FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 0) }}
Nut(2.05, 14, {FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 3)
union {{
    // thread crests, seen end on above the nut
    #for (T, 0, 3)
        torus {{ 30.2 - T * 0.35, 1.3 rotate x * 90 translate <0, 0, -18.2 - T * 1.7> }}
    #end
    cylinder {{ <0, 0, -17>, <0, 0, -23.6>, 29.6 }}
    texture {{ Chrome normal {{ onion 0.3 scale 0.5 }} }}
    translate S({FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 0)
}}
union {{
    cylinder {{ <0, 0, -23>, <0, 0, -31>, 26.5 }}
    torus {{ 21.5, 5 rotate x * 90 translate <0, 0, -31> }}
    cylinder {{ <0, 0, -31>, <0, 0, -36>, 21.5 }}
    intersection {{ sphere {{ <0, 0, 9>, 50 }} cylinder {{ <0, 0, -30>, <0, 0, -42>, 21.5 }} }}
    texture {{ Chrome normal {{ onion 0.03 scale 0.6 }} }}
    translate S({FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 0)
}}

// Corner screws and the jacks on the sides.
// The slots are deep and narrow: little light reaches their floor.
#declare SlotShade = texture {{ pigment {{ color rgb 0.05 }} finish {{ diffuse 0.3 specular 0.1 roughness 0.05 }} }}
#macro Screw(X, Y)
    difference {{
        intersection {{ sphere {{ <0, 0, 10>, 17 }} cylinder {{ <0, 0, 1>, <0, 0, -8>, 13 }} }}
        box {{ <-9, -1.3, -10>, <9, 1.3, -2> texture {{ SlotShade }} }}
        box {{ <-1.3, -9, -10>, <1.3, 9, -2> texture {{ SlotShade }} }}
        texture {{ SatinChrome }}
        translate S(X, Y, 0)
    }}
#end
{screws}
#macro Jack(X0, X1, Y)
    union {{
        cylinder {{ <X0, 1254 - (Y), 70>, <X1, 1254 - (Y), 70>, 24 texture {{ SatinChrome }} }}
        cylinder {{ <X1, 1254 - (Y), 70>, <X1 + (X1 - X0) * 0.6, 1254 - (Y), 70>, 12 texture {{ Chrome }} }}
    }}
#end
Jack({x1}, {x1 + 16}, 300)
Jack({x0}, {x0 - 16}, 300)
Centred(Print(FontSC, "In", 22), {x1 - 40}, 308, 0)
Centred(Print(FontSC, "Out", 22), {x0 + 44}, 308, 0)
"""


def scene_lever(tilt_degrees, mask=False):
    """The lever alone; with mask, without the studio around it, for the alpha channel."""
    sx, sy, sw, sh = SPRITE
    cx, cy = sx + sw / 2.0, sy + sh / 2.0
    surroundings = "" if mask else main_studio() + f"""
// The pedal's top and the bushing are not in the sprite, but the lever reflects them.
plane {{ z, 0 texture {{ pigment {{ color srgb <0.172, 0.119, 0.079> }} finish {{ diffuse 0.72 specular 0.05 roughness 0.06 }} }} no_image }}
cylinder {{ <0, 0, -9>, <0, 0, -22>, 15 texture {{ SatinChrome }} translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 0) no_image }}
"""
    return COMMON + surroundings + f"""
camera {{ orthographic location <{cx}, 1254 - {cy}, -4000> look_at <{cx}, 1254 - {cy}, 0> right <{sw}, 0, 0> up <0, {sh}, 0> }}
background {{ color rgbt <0, 0, 0, 1> }}

// A bat-handle toggle lever, pivoting on the bushing; tilt moves its tip up or down the skin.
union {{
    sphere {{ <0, 0, 0>, 10 }}
    cone {{ <0, 0, 0>, 4.4, <0, 0, -44>, 6.6 }}
    sphere {{ <0, 0, 0>, 8.4 scale <1, 1, 1.5> translate <0, 0, -46> }}
    texture {{ Chrome }}
    rotate x * {tilt_degrees}
    translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 22)
}}
"""


def render(pov_text, out_file, width, height, workdir, alpha=False, quality=0.1, hdr=True):
    pov = Path(workdir) / (Path(out_file).stem + ".pov")
    pov.write_text(pov_text)
    args = ["povray", f"+I{pov}", f"+O{out_file}", f"+W{width}", f"+H{height}", "+FH" if hdr else "+FN8", "-D", "+A" + str(quality), "+AM2", "+R3", "-GA", "+WT2"]
    if alpha:
        args.append("+UA")
    result = subprocess.run(args, capture_output=True, text=True, cwd=workdir)
    if result.returncode != 0 or not Path(out_file).exists():
        sys.exit(f"make_artwork: POV-Ray failed on {pov}:\n{result.stderr[-3000:]}")


def read_hdr(path):
    """Linear RGB from a Radiance picture as POV-Ray writes it (run-length encoded scanlines)."""
    import numpy as np

    data = Path(path).read_bytes()
    header_end = data.index(b"\n\n") + 2
    line_end = data.index(b"\n", header_end)
    _, height, _, width = data[header_end:line_end].split()
    height, width = int(height), int(width)
    rgbe = np.empty((height, width, 4), np.uint8)
    pos = line_end + 1
    for y in range(height):
        if data[pos] == 2 and data[pos + 1] == 2 and (data[pos + 2] << 8 | data[pos + 3]) == width:
            pos += 4
            for c in range(4):
                x = 0
                while x < width:
                    n = data[pos]
                    if n > 128:
                        rgbe[y, x:x + n - 128, c] = data[pos + 1]
                        x += n - 128
                        pos += 2
                    else:
                        rgbe[y, x:x + n, c] = np.frombuffer(data, np.uint8, n, pos + 1)
                        x += n
                        pos += n + 1
        else:
            rgbe[y] = np.frombuffer(data, np.uint8, width * 4, pos).reshape(width, 4)
            pos += width * 4
    exponent = rgbe[..., 3].astype(np.int32)
    scale = np.where(exponent > 0, np.ldexp(1.0, exponent - 136), 0.0)
    return (rgbe[..., :3] + 0.5) * scale[..., None] * (exponent[..., None] > 0)


def film(linear):
    """Scene light to 8-bit sRGB through a film-like response: linear until the highlights, which
    roll off instead of clipping, so chrome keeps its bright bands apart."""
    import numpy as np

    x = np.maximum(linear, 0.0)
    knee = 0.72
    over = np.maximum(x - knee, 0.0)
    x = np.where(x > knee, knee + (1.0 - knee) * (1.0 - np.exp(-over / (1.0 - knee))), x)
    srgb = np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(np.maximum(x, 0.0031308), 1 / 2.4) - 0.055)
    return srgb * 255.0


def knob_weight(side):
    """Over a knob's own render: 1 inside the knob's circle, 0 past the blend ring, smooth between;
    and each pixel's distance from the centre."""
    import numpy as np

    y, x = np.mgrid[0:side, 0:side]
    r = np.hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0)
    t = np.clip((r - KNOB_BLEND[0]) / (KNOB_BLEND[1] - KNOB_BLEND[0]), 0.0, 1.0)
    return 1.0 - t * t * (3.0 - 2.0 * t), r


def luminance(rgb):
    return rgb @ [0.2126, 0.7152, 0.0722]


def place_knobs(image, knob_images):
    """Each knob's circle from its own render, levelled to the paint round it so the join does not show."""
    k = KNOB_RENDER
    weight, r = knob_weight(2 * k)
    ring = (r > KNOB_BLEND[0] + 1) & (r < KNOB_BLEND[1])
    for (_, cx, cy), own in zip(KNOBS, knob_images):
        window = image[cy - k:cy + k, cx - k:cx + k]
        own = own * (luminance(window[ring]).mean() / luminance(own[ring]).mean())
        window[:] = own * weight[..., None] + window * (1.0 - weight[..., None])


def blurred(a, sigma):
    """A Gaussian blur, separable, of a 2D array."""
    import numpy as np

    radius = int(3 * sigma)
    kernel = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    kernel /= kernel.sum()
    padded = np.pad(a, radius, mode="edge")
    rows = sum(kernel[i] * padded[:, i:i + a.shape[1]] for i in range(2 * radius + 1))
    return sum(kernel[i] * rows[i:i + a.shape[0], :] for i in range(2 * radius + 1))


def falloff(x, y):
    """A lens's gentle fall-off towards the corners of the skin, centred on the pedal."""
    import numpy as np

    cx, cy = (ENCLOSURE[0] + ENCLOSURE[2]) / 2.0, (ENCLOSURE[1] + ENCLOSURE[3]) / 2.0
    return 1.0 - 0.16 * np.clip(((x - cx) / (SKIN * 0.62)) ** 2 + ((y - cy) / (SKIN * 0.62)) ** 2, 0.0, 1.5)


def lens(image):
    """What the lens adds to the skin: a little halation round the brightest light, in its own
    colour, and the fall-off, which is held constant over each knob's circle (its value at the
    knob's centre) so the editor can still turn it."""
    import numpy as np

    excess = np.maximum(image - 1.5, 0.0)
    for c in range(3):
        image[..., c] += blurred(excess[..., c], 5.0) * 0.3

    y, x = np.mgrid[0:SKIN, 0:SKIN] + 0.5
    vignette = falloff(x, y)
    k = KNOB_RENDER
    weight, _ = knob_weight(2 * k)
    for _, cx, cy in KNOBS:
        window = vignette[cy - k:cy + k, cx - k:cx + k]
        window[:] = falloff(cx, cy) * weight + window * (1.0 - weight)
    image *= vignette[..., None]


def finish_skin(main_hdr, knob_hdrs, out_png):
    import numpy as np
    from PIL import Image

    image = read_hdr(main_hdr)
    place_knobs(image, [read_hdr(f) for f in knob_hdrs])
    lens(image)
    out = film(image)
    # Fine, seeded sensor grain, a little stronger in the shadows as on a real sensor.
    rng = np.random.default_rng(1254)
    out += rng.normal(0.0, 1.0, size=out.shape) * (1.4 - 0.5 * out / 255.0)
    Image.fromarray(np.clip(np.rint(out), 0, 255).astype(np.uint8), "RGB").save(out_png, optimize=True)


def finish_lever(frames, masks, out_png):
    import numpy as np
    from PIL import Image

    sx, sy, sw, sh = SPRITE
    strip = np.zeros((sh * len(frames), sw, 4), dtype=np.uint8)
    for i, (frame, mask) in enumerate(zip(frames, masks)):
        # Colour from the render in the studio, dimmed by the lens's fall-off where the lever stands
        # as the skin under it is; coverage from the render on nothing.
        colour = film(read_hdr(frame) * falloff(*LEVER_AXIS))
        strip[i * sh:(i + 1) * sh, :, :3] = np.clip(np.rint(colour), 0, 255).astype(np.uint8)
        strip[i * sh:(i + 1) * sh, :, 3] = np.asarray(Image.open(mask).convert("RGBA"))[..., 3]
    # Only the middle band may hold visible pixels: the bushing on the skin shows around it.
    strip[:, :31] = 0
    strip[:, 75:] = 0
    strip[strip[..., 3] == 0] = 0
    Image.fromarray(strip, "RGBA").save(out_png, optimize=True)


def make_marks(workdir):
    """Grey maps of the handling marks on the coat, seeded so every run draws the same ones:
    smudges.png (skin oil: fingerprints and a wiped patch) and scuffs.png (scratches and worn
    edges). Nothing lands within reach of a knob's circle, the lamp or under the controls."""
    import numpy as np
    from PIL import Image, ImageDraw, ImageFilter

    rng = np.random.default_rng(1687)
    n = SKIN
    y, x = np.mgrid[0:n, 0:n] + 0.5

    def noise(cells, seed):
        small = np.random.default_rng(seed).random((cells, cells)).astype(np.float32)
        return np.asarray(Image.fromarray(small, "F").resize((n, n), Image.BICUBIC))

    # Signed distance to the enclosure's outline, negative inside.
    x0, y0, x1, y1 = ENCLOSURE
    hx, hy = (x1 - x0) / 2.0 - ENCLOSURE_CORNER, (y1 - y0) / 2.0 - ENCLOSURE_CORNER
    qx, qy = np.abs(x - (x0 + x1) / 2.0) - hx, np.abs(y - (y0 + y1) / 2.0) - hy
    outline = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - ENCLOSURE_CORNER

    keep = np.ones((n, n), bool)
    for _, cx, cy in KNOBS:
        keep &= np.hypot(x - cx, y - cy) > KNOB_CIRCLE + 20
    keep &= np.hypot(x - LAMP[0], y - LAMP[1]) > LAMP_SHADE
    keep &= np.hypot(x - FOOTSWITCH[0], y - FOOTSWITCH[1]) > 58
    keep &= np.hypot(x - LEVER_AXIS[0], y - LEVER_AXIS[1]) > 28
    for sx, sy in SCREWS:
        keep &= np.hypot(x - sx, y - sy) > 15

    # Fingerprints: ridges about half a millimetre apart in an oval, mostly where a hand lifts the
    # pedal (the sides) and round the footswitch, where a thumb rests to stamp it.
    smudge = np.zeros((n, n), np.float32)
    prints = [(200, 700, 1.4), (1055, 560, -1.3), (480, 930, 0.3), (775, 975, -0.9), (1000, 1050, 0.1), (290, 1010, 1.2)]
    for px, py, angle in prints:
        a, b = rng.uniform(62, 75), rng.uniform(44, 52)
        sl = (slice(int(py - 80), int(py + 80)), slice(int(px - 80), int(px + 80)))
        u = (x[sl] - px) * math.cos(angle) + (y[sl] - py) * math.sin(angle)
        v = -(x[sl] - px) * math.sin(angle) + (y[sl] - py) * math.cos(angle)
        rr = np.hypot(u / a, v / b)
        envelope = np.clip(1.0 - rr, 0.0, 1.0) ** 0.6 * np.clip(0.55 + 0.6 * noise(9, int(px))[sl], 0, 1)
        # a whorl: one ridge more per turn, wandering a little as real ridges do
        wander = 3.0 * (noise(40, int(py))[sl] - 0.5)
        ridges = 0.5 + 0.5 * np.cos(2 * math.pi * (rr * (a + b) / 2.0 + wander) / 4.2 + np.arctan2(v, u))
        smudge[sl] = np.maximum(smudge[sl], envelope * (0.25 + 0.75 * ridges) * 0.85)
    # A wiped patch, streaked one way, below the footswitch where boots and cloths go.
    streaks = np.asarray(Image.fromarray((rng.random((n, 48)) * 255).astype(np.uint8), "L").resize((n, n), Image.BICUBIC)) / 255.0
    wipe = np.exp(-(((x - 640) / 210.0) ** 2 + ((y - 1000) / 70.0) ** 2)) * (0.25 + 0.3 * streaks)
    smudge = np.maximum(smudge, wipe.astype(np.float32))

    # Scratches: fine, short and faint, each cluster brushed roughly one way, most in the front
    # half where a foot comes down; a few longer ones.
    scale = 4
    canvas = Image.new("L", (n * scale, n * scale), 0)
    draw = ImageDraw.Draw(canvas)
    clusters = [(627, 1010, 150, 26, 0.2), (400, 1075, 70, 8, -0.5), (870, 1060, 80, 9, 0.6), (300, 770, 50, 4, 1.2), (1010, 830, 50, 4, -0.2), (640, 460, 110, 3, 0.1)]
    for cx, cy, spread, count, direction in clusters:
        for _ in range(count):
            sx, sy = rng.normal(cx, spread), rng.normal(cy, spread * 0.45)
            angle = direction + rng.normal(0.0, 0.25)
            length = min(4.0 + rng.exponential(9.0), 45.0)
            bend = rng.normal(0.0, 0.004)
            points = []
            for t in np.linspace(0.0, length, 8):
                a = angle + bend * t
                points.append(((sx + t * math.cos(a)) * scale, (sy + t * math.sin(a)) * scale))
            draw.line(points, fill=int(rng.uniform(70, 170)), width=int(rng.choice([2, 3])))
    scratches = np.asarray(canvas.resize((n, n), Image.LANCZOS)) / 255.0
    # Worn edges: the crest of the rounded edge rubbed thin, at the corners and in a few spots.
    corner = np.minimum.reduce([np.hypot(x - cx, y - cy) for cx in (x0, x1) for cy in (y0, y1)])
    crest = np.exp(-((outline + 6.0) / 2.6) ** 2)
    patchy = np.clip((noise(60, 7) - 0.72) * 4.0, 0.0, 1.0) + np.clip(1.0 - corner / 70.0, 0.0, 1.0) * noise(300, 8)
    worn = crest * np.clip(patchy, 0.0, 1.0) * 0.7
    scuff = np.maximum(scratches, worn)

    for name, grey in (("smudges.png", smudge), ("scuffs.png", scuff)):
        grey = np.asarray(Image.fromarray((np.clip(grey, 0, 1) * 255).astype(np.uint8), "L").filter(ImageFilter.GaussianBlur(0.5))) / 255.0
        grey = grey * keep
        Image.fromarray((grey * 255).astype(np.uint8), "L").save(Path(workdir) / name)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--preview", action="store_true", help="render at half size into the work folder only")
    parser.add_argument("--keep", metavar="WORKDIR", help="keep the scene files and raw renders in this folder")
    args = parser.parse_args()

    ensure_tools()
    try:
        import numpy  # noqa: F401
        import PIL  # noqa: F401
    except ImportError:
        # Debian's python3-pil and python3-numpy belong to the system's interpreter.
        if sys.executable != "/usr/bin/python3" and Path("/usr/bin/python3").exists():
            os.execv("/usr/bin/python3", ["/usr/bin/python3", __file__, *sys.argv[1:]])
        sys.exit("make_artwork: needs python3-pil and python3-numpy")
    for font in (FONT_REGULAR, FONT_ITALIC, FONT_SMALL_CAPS):
        if not font.exists():
            sys.exit(f"make_artwork: font {font} is missing (package fonts-ebgaramond-extra)")

    resources = Path(__file__).resolve().parent
    workdir = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="ossick-artwork-"))
    workdir.mkdir(parents=True, exist_ok=True)
    started = time.monotonic()
    try:
        make_marks(workdir)
        if args.preview:
            render(scene_skin((0, 0, SKIN, SKIN)), workdir / "skin_preview.png", SKIN // 2, SKIN // 2, workdir, quality=0.3, hdr=False)
            print(f"[artwork] preview in {workdir / 'skin_preview.png'}")
            return

        print("[artwork] rendering the skin")
        render(scene_skin((0, 0, SKIN, SKIN)), workdir / "skin_raw.hdr", SKIN, SKIN, workdir)
        knob_files = []
        for name, cx, cy in KNOBS:
            print(f"[artwork] rendering the {name} knob in its own light")
            out = workdir / f"knob_{name.lower()}.hdr"
            k = KNOB_RENDER
            render(scene_skin((cx - k, cy - k, 2 * k, 2 * k), knob=(cx, cy)), out, 2 * k, 2 * k, workdir, quality=0.05)
            knob_files.append(out)
        frames, masks = [], []
        for i, tilt in enumerate(LEVER_TILT_DEGREES):
            print(f"[artwork] rendering lever frame {i}")
            frame, mask = workdir / f"lever_{i}.hdr", workdir / f"lever_{i}_mask.png"
            render(scene_lever(tilt), frame, SPRITE[2], SPRITE[3], workdir, quality=0.05)
            render(scene_lever(tilt, mask=True), mask, SPRITE[2], SPRITE[3], workdir, alpha=True, quality=0.05, hdr=False)
            frames.append(frame)
            masks.append(mask)

        # Written next to the targets first, so a failure never leaves half an image behind.
        finish_skin(workdir / "skin_raw.hdr", knob_files, workdir / "skin.png")
        finish_lever(frames, masks, workdir / "lever.png")
        for name in ("skin.png", "lever.png"):
            shutil.copyfile(workdir / name, resources / (name + ".tmp"))
            os.replace(resources / (name + ".tmp"), resources / name)
            print(f"[artwork] wrote {resources / name} ({(resources / name).stat().st_size} bytes)")
        print(f"[artwork] done in {time.monotonic() - started:.0f} s")
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
