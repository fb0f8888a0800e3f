#!/usr/bin/python3
"""Renders the pedal's artwork: resources/skin.png and resources/lever.png.

The pedal is a 3D model rendered with POV-Ray from straight above (an orthographic camera, one
world unit per skin pixel), so every control lands on its exact skin coordinates. The knobs are
lit only from straight above their own axes, so their shading is rotation-symmetric and the
editor can turn them; nothing casts a shadow into a knob's circle. Python with Pillow and NumPy
adds a little film grain and vignetting and writes the PNGs.

Run it by hand when the artwork changes (it is never run by the build):
    python3 resources/make_artwork.py [--preview] [--keep WORKDIR]
It needs Debian's povray, python3-pil, python3-numpy and fonts-ebgaramond-extra (EB Garamond,
SIL Open Font License, which allows embedding); as root it installs whichever are missing.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PACKAGES = ["povray", "python3-pil", "python3-numpy", "fonts-ebgaramond-extra"]
FONT_DIR = Path("/usr/share/fonts/truetype/ebgaramond")
FONT_REGULAR = FONT_DIR / "EBGaramond12-Regular.ttf"
FONT_ITALIC = FONT_DIR / "EBGaramond12-Italic.ttf"
FONT_SMALL_CAPS = FONT_DIR / "EBGaramondSC12-Regular.ttf"

SKIN = 1254
KNOBS = [("Mass", 255, 213), ("Gravity", 439, 209), ("Orbit", 628, 209), ("Distance", 819, 208), ("Mix", 1007, 210)]
KNOB_CIRCLE = 62                     # the editor turns everything inside this radius
LAMP = (627, 794)
FOOTSWITCH = (627, 880)
SPRITE = (895, 370, 100, 130)        # lever frame area on the skin
LEVER_AXIS = (895 + 53, 370 + 65)    # the lever's pivot: the middle of sprite columns 31..74
HIT_AREA = (895, 375, 195, 117)      # mode labels sit in its three bands
MODES = ["Apple", "Orbital", "Principia"]
LEVER_TILT_DEGREES = [30.0, 0.0, -30.0]  # frame 0 up, 1 centred, 2 down
ENCLOSURE = (118, 28, 1137, 1197)    # x0, y0, x1, y1 in skin pixels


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


COMMON = r"""
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 8 }
#default { finish { ambient 0 diffuse 0.8 } }

// Skin pixels to world: x right, y up, height towards the camera.
#macro S(X, Y, H) <X, 1254 - (Y), -(H)> #end

#declare Ink = texture {
    pigment { color srgb <0.93, 0.87, 0.72> }
    normal { granite 0.05 scale 0.8 }
    finish { diffuse 0.85 specular 0.15 roughness 0.05 }
}
#declare Gold = texture {
    pigment { color srgb <0.82, 0.66, 0.36> }
    finish { diffuse 0.7 specular 0.5 roughness 0.02 metallic brilliance 2 }
}
#declare Chrome = texture {
    pigment { color srgb <0.86, 0.86, 0.88> }
    finish { diffuse 0.12 specular 0.9 roughness 0.004 reflection { 0.62 metallic } brilliance 3 metallic }
}
#declare SatinChrome = texture {
    pigment { color srgb <0.70, 0.70, 0.72> }
    finish { diffuse 0.45 specular 0.5 roughness 0.03 reflection { 0.25 metallic } metallic }
}

// The studio: a large softbox up and to the left, a dim fill, and bright panels that only the chrome sees.
#declare KeyLights = union {
    light_source { S(300, 150, 1150) color rgb 1.3
        area_light <900, 0, 0>, <0, 900, 0>, 9, 9 adaptive 1 circular }
    light_source { S(1150, 1150, 1100) color rgb 0.22 shadowless }
}
// What the chrome reflects: a studio that is bright up and to the left and falls off smoothly.
#ifndef (NoStudio)
sky_sphere { pigment { gradient <-0.55, 0.55, -0.63> color_map {
    [0.0 color rgb 0.04] [0.35 color rgb 0.10] [0.6 color rgb 0.45] [0.85 color rgb 1.1] [1 color rgb 1.4] }
    translate <-0.5, -0.5, -0.5> scale 2 } }
#end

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


def scene_skin():
    x0, y0, x1, y1 = ENCLOSURE
    R, r = 46, 16  # corner radius in the face, radius of the rounded top edge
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

    return COMMON + f"""
camera {{ orthographic location <627, 627, -4000> look_at <627, 627, 0> right <1254, 0, 0> up <0, 1254, 0> }}
object {{ KeyLights }}

#declare FontRegular = "{FONT_REGULAR}";
#declare FontItalic = "{FONT_ITALIC}";
#declare FontSC = "{FONT_SMALL_CAPS}";

// The table the pedal stands on.
plane {{ z, 262 pigment {{ color srgb <0.09, 0.085, 0.08> }} normal {{ granite 0.25 scale 4 }} finish {{ diffuse 0.7 specular 0.05 }} }}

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
#declare Paint = texture {{
    pigment {{ color srgb <0.172, 0.119, 0.079> }}
    normal {{ granite 0.07 scale 2.2 }}
    finish {{ diffuse 0.74 specular 0.004 roughness 0.1 }}
}}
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
}}

// Knobs: black bakelite with a knurled edge and a brushed gold cap, lit from straight above
// their own axis only, so that the editor can turn them.
#declare Bakelite = texture {{
    pigment {{ color srgb <0.035, 0.033, 0.032> }}
    finish {{ diffuse 0.6 specular 0.06 roughness 0.06 }}
}}
#declare KnobShape = union {{
    // the skirt
    cone {{ <0, 0, 0>, 50, <0, 0, -12>, 46.5 texture {{ Bakelite }} }}
    // the knurled body and its chamfer
    difference {{
        union {{
            cylinder {{ <0, 0, -11>, <0, 0, -47.5>, 44.5 }}
            cone {{ <0, 0, -47.5>, 44.5, <0, 0, -58>, 34 }}
        }}
        #for (G, 0, 47)
            box {{ <-1.1, 35, -70>, <1.1, 50, -40> rotate z * (G * 7.5) }}
        #end
        texture {{ Bakelite }}
    }}
    // the brushed brass cap, domed
    intersection {{
        sphere {{ <0, 0, 70>, 131 }}
        cylinder {{ <0, 0, -50>, <0, 0, -70>, 33 }}
        texture {{ pigment {{ color srgb <0.60, 0.46, 0.24> }}
                  normal {{ onion 0.4 scale 0.3 }}
                  finish {{ diffuse 0.5 specular 0.7 roughness 0.006 metallic brilliance 3 }} }}
    }}
    // the pointer: a cream line across cap and chamfer, pointing straight up
    box {{ <-2.3, 9, -62.5>, <2.3, 43, -56> texture {{ Ink }} }}
    no_shadow
}}
#macro Knob(CX, CY)
    light_group {{
        light_source {{ S(CX, CY, 1500) color rgb 1.25 area_light <700, 0, 0>, <0, 700, 0>, 9, 9 circular }}
        light_source {{ S(CX, CY, 4000) color rgb 0.25 shadowless }}
        object {{ KnobShape translate S(CX, CY, 0) }}
        global_lights off
    }}
    // a soft contact shadow under the skirt, the same all round
    disc {{ S(CX, CY, 0.15), -z, 62
        pigment {{ cylindrical rotate x * 90 scale 62 color_map {{
            [0.0 color rgbt <0, 0, 0, 1>] [0.06 color rgbt <0, 0, 0, 0.72>] [0.2 color rgbt <0, 0, 0, 0.45>] [1 color rgbt <0, 0, 0, 0.45>] }}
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

// The mode toggle's bushing: a hex nut and a threaded collar. The lever is a sprite of its own.
#declare Hex = prism {{ linear_sweep linear_spline -10, 0, 7,
    <21, 0>, <10.5, 18.19>, <-10.5, 18.19>, <-21, 0>, <-10.5, -18.19>, <10.5, -18.19>, <21, 0> }}
object {{ Hex scale <1.2, 0.9, 1.2> rotate x * 90 rotate z * 15 texture {{ SatinChrome }} translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 2) }}
difference {{
    cylinder {{ <0, 0, -9>, <0, 0, -22>, 15 }}
    cylinder {{ <0, 0, -10>, <0, 0, -23>, 7 }}
    texture {{ Chrome normal {{ onion 0.6 scale 1.5 }} }}
    translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 0)
}}
cylinder {{ <0, 0, -12>, <0, 0, -21>, 7.2 pigment {{ color rgb 0.01 }} translate S({LEVER_AXIS[0]}, {LEVER_AXIS[1]}, 0) }}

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
    finish {{ emission 1.35 diffuse 0.2 specular 0.9 roughness 0.01 }}
    translate S({LAMP[0]}, {LAMP[1]}, 0)
}}
disc {{ S({LAMP[0]}, {LAMP[1]}, 3.2), -z, 5.5 pigment {{ color srgb <1, 0.93, 0.72> }} finish {{ emission 1.2 diffuse 0 }} no_shadow }}
disc {{ S({LAMP[0]}, {LAMP[1]}, 0.2), -z, 45
    pigment {{ cylindrical rotate x * 90 scale 45 poly_wave 1.6 color_map {{
        [0.0 color srgbt <1.0, 0.42, 0.06, 1>] [0.25 color srgbt <1.0, 0.45, 0.08, 0.9>] [0.55 color srgbt <1.0, 0.5, 0.12, 0.62>] [0.69 color srgbt <1.0, 0.55, 0.16, 0.4>] [1 color srgbt <1.0, 0.6, 0.2, 0.3>] }}
        translate S({LAMP[0]}, {LAMP[1]}, 0) }}
    finish {{ emission 1.0 diffuse 0 }} no_shadow }}

// The footswitch: washer, hex nut and a polished stomp cap.
cylinder {{ <0, 0, 0>, <0, 0, -2.8>, 57 texture {{ SatinChrome }} translate S({FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 0) }}
object {{ Hex scale <2.05, 1.4, 2.05> rotate x * 90 rotate z * 15 texture {{ SatinChrome }} translate S({FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 3) }}
union {{
    cylinder {{ <0, 0, -18>, <0, 0, -35>, 26 }}
    cylinder {{ <0, 0, -18>, <0, 0, -39>, 30 }}
    torus {{ 26, 4 rotate x * 90 translate <0, 0, -39> }}
    cylinder {{ <0, 0, -39>, <0, 0, -43>, 26 }}
    texture {{ Chrome normal {{ onion 0.06 scale 0.8 }} }}
    translate S({FOOTSWITCH[0]}, {FOOTSWITCH[1]}, 0)
}}

// Corner screws and the jacks on the sides.
#macro Screw(X, Y)
    difference {{
        intersection {{ sphere {{ <0, 0, 10>, 17 }} cylinder {{ <0, 0, 1>, <0, 0, -8>, 13 }} }}
        box {{ <-9, -1.3, -10>, <9, 1.3, -3> }}
        box {{ <-1.3, -9, -10>, <1.3, 9, -3> }}
        texture {{ SatinChrome }}
        translate S(X, Y, 0)
    }}
#end
Screw(164, 72) Screw(1091, 72) Screw(164, 1153) Screw(1091, 1153)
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
    common = ("#declare NoStudio = 1;\n" + COMMON) if mask else COMMON
    return common + f"""
camera {{ orthographic location <{cx}, 1254 - {cy}, -4000> look_at <{cx}, 1254 - {cy}, 0> right <{sw}, 0, 0> up <0, {sh}, 0> }}
object {{ KeyLights }}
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


def render(pov_text, out_png, width, height, workdir, alpha=False, quality=0.1):
    pov = Path(workdir) / (Path(out_png).stem + ".pov")
    pov.write_text(pov_text)
    args = ["povray", f"+I{pov}", f"+O{out_png}", f"+W{width}", f"+H{height}", "+FN8", "-D", "+A" + str(quality), "+AM2", "+R3", "-GA", "+WT2"]
    if alpha:
        args.append("+UA")
    result = subprocess.run(args, capture_output=True, text=True, cwd=workdir)
    if result.returncode != 0 or not Path(out_png).exists():
        sys.exit(f"make_artwork: POV-Ray failed on {pov}:\n{result.stderr[-3000:]}")


def finish_skin(raw_png, out_png):
    import numpy as np
    from PIL import Image

    image = np.asarray(Image.open(raw_png).convert("RGB")).astype(np.float64)
    h, w, _ = image.shape
    # A lens's gentle fall-off towards the corners, centred on the pedal.
    y, x = np.mgrid[0:h, 0:w]
    cx, cy = (ENCLOSURE[0] + ENCLOSURE[2]) / 2.0, (ENCLOSURE[1] + ENCLOSURE[3]) / 2.0
    d2 = ((x - cx) / (w * 0.62)) ** 2 + ((y - cy) / (h * 0.62)) ** 2
    image *= (1.0 - 0.16 * np.clip(d2, 0.0, 1.5))[..., None]
    # Fine, seeded sensor grain.
    rng = np.random.default_rng(1254)
    image += rng.normal(0.0, 1.1, size=image.shape)
    out = Image.fromarray(np.clip(np.rint(image), 0, 255).astype(np.uint8), "RGB")
    out.save(out_png, optimize=True)


def finish_lever(frames, masks, out_png):
    import numpy as np
    from PIL import Image

    sx, sy, sw, sh = SPRITE
    strip = np.zeros((sh * len(frames), sw, 4), dtype=np.uint8)
    for i, (frame, mask) in enumerate(zip(frames, masks)):
        # Colour from the render in the studio, coverage from the render on nothing.
        strip[i * sh:(i + 1) * sh, :, :3] = np.asarray(Image.open(frame).convert("RGB"))
        strip[i * sh:(i + 1) * sh, :, 3] = np.asarray(Image.open(mask).convert("RGBA"))[..., 3]
    # Only the middle band may hold visible pixels: the bushing on the skin shows around it.
    strip[:, :31] = 0
    strip[:, 75:] = 0
    strip[strip[..., 3] == 0] = 0
    Image.fromarray(strip, "RGBA").save(out_png, optimize=True)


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
    try:
        if args.preview:
            render(scene_skin(), workdir / "skin_preview.png", SKIN // 2, SKIN // 2, workdir, quality=0.3)
            print(f"[artwork] preview in {workdir / 'skin_preview.png'}")
            return

        print("[artwork] rendering the skin (a few minutes)")
        render(scene_skin(), workdir / "skin_raw.png", SKIN, SKIN, workdir)
        frames, masks = [], []
        for i, tilt in enumerate(LEVER_TILT_DEGREES):
            print(f"[artwork] rendering lever frame {i}")
            frame, mask = workdir / f"lever_{i}.png", workdir / f"lever_{i}_mask.png"
            render(scene_lever(tilt), frame, SPRITE[2], SPRITE[3], workdir, quality=0.05)
            render(scene_lever(tilt, mask=True), mask, SPRITE[2], SPRITE[3], workdir, alpha=True, quality=0.05)
            frames.append(frame)
            masks.append(mask)

        # Written next to the targets first, so a failure never leaves half an image behind.
        finish_skin(workdir / "skin_raw.png", workdir / "skin.png")
        finish_lever(frames, masks, workdir / "lever.png")
        for name in ("skin.png", "lever.png"):
            shutil.copyfile(workdir / name, resources / (name + ".tmp"))
            os.replace(resources / (name + ".tmp"), resources / name)
            print(f"[artwork] wrote {resources / name} ({(resources / name).stat().st_size} bytes)")
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
