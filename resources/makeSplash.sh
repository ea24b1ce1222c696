#!/bin/sh
# Draws the splash picture (520 x 330 logical pixels, plain and @2x) and the program icon with
# ImageMagick. The splash leaves light bands at y 135..175 and near the bottom, where the program
# paints the version lines and the notice in dark grey.
set -e
cd "$(dirname "$0")"

splash() {
  k=$1; out=$2
  s() { echo "$1 * $k" | bc; }
  convert -size "$(s 520)x$(s 330)" gradient:"#fbf1df"-"#dfe8f1" \
    \( -size "$(s 520)x$(s 330)" xc:none -fill "#ffd27a" -draw "circle $(s 455),$(s 62) $(s 455),$(s 26)" -blur 0x$(s 6) \) -composite \
    -fill "#ffb347" -draw "circle $(s 455),$(s 62) $(s 455),$(s 36)" \
    -fill "#a9bfd3" -draw "polygon 0,$(s 285) $(s 70),$(s 215) $(s 130),$(s 250) $(s 215),$(s 190) $(s 300),$(s 255) $(s 370),$(s 205) $(s 450),$(s 245) $(s 520),$(s 210) $(s 520),$(s 285)" \
    -fill "#8ea9c2" -draw "polygon 0,$(s 285) $(s 110),$(s 240) $(s 190),$(s 270) $(s 290),$(s 228) $(s 400),$(s 272) $(s 520),$(s 238) $(s 520),$(s 285)" \
    -fill "#eef2f6" -draw "rectangle 0,$(s 285) $(s 520),$(s 330)" \
    -font DejaVu-Sans-Bold -pointsize "$(s 46)" -fill "#2f4f6f" -gravity north -annotate +0+$(s 48) "Lumetra" \
    -font DejaVu-Sans -pointsize "$(s 13)" -fill "#5f7387" -annotate +0+$(s 106) "HDR photography" \
    -depth 8 "$out"
}
splash 1 splash.png
splash 2 splash@2x.png

# Program icon: a warm sun over two blue brackets of light.
convert -size 256x256 xc:none -fill "#f0a030" -draw "circle 128,104 128,28" \
  -fill "#3070c0" -draw "polygon 24,216 128,112 232,216 128,244" \
  -fill "#5b92d6" -draw "polygon 64,216 128,152 192,216 128,232" -depth 8 icon256.png
# The window's icon, one file with the sizes a task bar and a window switcher ask for.
convert icon256.png -define icon:auto-resize=256,48,32,16 Lumetra_icon.ico
