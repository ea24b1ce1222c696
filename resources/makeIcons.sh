#!/bin/sh
# Regenerates the pictures of this folder with ImageMagick. Tintable templates (tool, window and
# message-box icons) are drawn in one grey "unit" value and shaped by alpha: tintedIcon multiplies
# that value by the wanted colour. Unit values: 15 for tool icons, 10 for window buttons, 51 for the
# message-box icons (the message colours rely on the 8-bit wrap-around of that product).
set -e
cd "$(dirname "$0")"
T="rgb(15,15,15)"; W="rgb(10,10,10)"; M="rgb(51,51,51)"
blank() { convert -size "$1" xc:none "$2"; }
draw() { size=$1; out=$2; shift 2; convert -size "$size" xc:none "$@" "$out"; }

# Window title buttons, 32 x 32.
draw 32x32 window_minimize.png -fill $W -draw "rectangle 8,20 24,23"
draw 32x32 window_maximize.png -fill none -stroke $W -strokewidth 3 -draw "rectangle 8,8 24,24"
draw 32x32 window_resize.png -fill none -stroke $W -strokewidth 3 -draw "rectangle 7,12 20,25" -draw "polyline 12,7 25,7 25,20"
draw 32x32 window_close.png -stroke $W -strokewidth 3.5 -draw "line 9,9 23,23" -draw "line 23,9 9,23"

# Message-box type icons, 52 x 52.
draw 52x52 _info_icon.png -fill none -stroke $M -strokewidth 4 -draw "circle 26,26 26,4" \
  -stroke none -fill $M -draw "circle 26,15 26,12" -draw "roundrectangle 23,21 29,40 2,2"
draw 52x52 _warn_icon.png -fill none -stroke $M -strokewidth 4 -draw "polygon 26,5 48,45 4,45" \
  -stroke none -fill $M -draw "roundrectangle 23,17 29,33 2,2" -draw "circle 26,39 26,36"
draw 52x52 _error_icon.png -fill none -stroke $M -strokewidth 4 -draw "circle 26,26 26,4" \
  -strokewidth 5 -draw "line 18,18 34,34" -draw "line 34,18 18,34"
draw 52x52 _question_icon.png -fill none -stroke $M -strokewidth 4 -draw "circle 26,26 26,4" \
  -strokewidth 5 -draw "arc 18,11 34,27 180,90" -draw "line 26,27 26,32" \
  -stroke none -fill $M -draw "circle 26,39 26,36"

# Tool icons, 32 x 32.
draw 32x32 default_m.png -fill none -stroke $T -strokewidth 3 -draw "arc 7,7 25,25 -30,270" \
  -stroke none -fill $T -draw "polygon 21,3 29,10 19,13"
draw 32x32 zoom_in.png -fill none -stroke $T -strokewidth 3 -draw "circle 13,13 13,4" \
  -strokewidth 4 -draw "line 20,20 28,28" -strokewidth 2 -draw "line 9,13 17,13" -draw "line 13,9 13,17"
draw 32x32 zoom_100.png -fill $T -draw "rectangle 6,6 9,26" -draw "rectangle 22,6 25,26" \
  -draw "rectangle 14,10 17,13" -draw "rectangle 14,19 17,22"
draw 32x32 zoom_fit.png -fill none -stroke $T -strokewidth 3 -draw "polyline 4,12 4,4 12,4" \
  -draw "polyline 20,4 28,4 28,12" -draw "polyline 4,20 4,28 12,28" -draw "polyline 20,28 28,28 28,20"
draw 32x32 visible.png -fill none -stroke $T -strokewidth 3 -draw "ellipse 16,16 13,8 0,360" \
  -stroke none -fill $T -draw "circle 16,16 16,11"
draw 32x32 invisible2.png -fill none -stroke $T -strokewidth 3 -draw "ellipse 16,16 13,8 0,360" \
  -draw "line 5,27 27,5"
draw 32x32 padlock_locked.png -fill none -stroke $T -strokewidth 3 -draw "roundrectangle 10,4 22,20 6,6" \
  -stroke none -fill $T -draw "roundrectangle 7,14 25,29 2,2"
draw 32x32 padlock_unlocked.png -fill none -stroke $T -strokewidth 3 -draw "arc 16,2 28,16 180,360" \
  -draw "line 27,9 27,14" -stroke none -fill $T -draw "roundrectangle 4,14 22,29 2,2"
draw 32x32 more-options.png -fill $T -draw "circle 8,16 8,13" -draw "circle 16,16 16,13" -draw "circle 24,16 24,13"

# Layer mask tools and the white-balance eyedropper, 32 x 32.
draw 32x32 brush.png -fill $T -draw "polygon 26,3 29,6 15,21 12,18" -draw "ellipse 9,23 6,5 0,360"
draw 32x32 bucket.png -fill none -stroke $T -strokewidth 3 -draw "polygon 5,14 15,4 26,15 16,25" \
  -stroke none -fill $T -draw "polygon 5,14 26,15 16,25" -draw "ellipse 27,25 3,5 0,360"
draw 32x32 gradient.png -fill none -stroke $T -strokewidth 2 -draw "rectangle 4,6 28,26" \
  -stroke none -fill $T -draw "rectangle 6,8 11,24" -draw "rectangle 13,8 16,24" -draw "rectangle 19,8 20,24"
draw 32x32 eyedropper.png -fill $T -draw "polygon 20,5 27,12 23,16 16,9" -draw "polygon 17,12 20,15 9,26 5,27 6,23"

# Curve and levels editor icons, 32 x 32.
draw 32x32 list.png -fill $T -draw "rectangle 6,7 26,9" -draw "rectangle 6,15 26,17" -draw "rectangle 6,23 26,25"
draw 32x32 curve_linear.png -fill none -stroke $T -strokewidth 3 -draw "polyline 4,28 12,20 20,16 28,4"
draw 32x32 curve_smooth.png -fill none -stroke $T -strokewidth 3 -draw "bezier 4,28 20,28 12,4 28,4"
draw 32x32 curve_reset1.png -fill none -stroke $T -strokewidth 3 -draw "line 5,27 27,5" \
  -stroke none -fill $T -draw "circle 5,27 5,24" -draw "circle 27,5 27,2"
draw 32x32 curve_reset4.png -fill none -stroke $T -strokewidth 2 -draw "line 4,28 28,4" -draw "line 4,20 20,4" \
  -draw "line 12,28 28,12" -draw "line 4,12 12,4"
draw 32x32 user.png -fill $T -draw "circle 16,10 16,4" -draw "roundrectangle 6,18 26,29 5,5"
# Photo list entries: the eraser and automatic-target rows of manual deghosting, the merged HDR row.
draw 32x32 eraser.png -fill $T -draw "polygon 4,20 16,8 28,20 16,32" -draw "rectangle 4,28 28,30"
draw 32x32 fantasy.png -fill none -stroke $T -strokewidth 3 -draw "circle 16,16 16,5" \
  -stroke none -fill $T -draw "circle 16,16 16,12" -draw "rectangle 15,1 17,6" -draw "rectangle 15,26 17,31"
draw 32x32 hist100.png -fill $T -draw "rectangle 4,22 7,28" -draw "rectangle 10,14 13,28" -draw "rectangle 16,6 19,28" \
  -draw "rectangle 22,16 25,28"
draw 32x32 eyedropper_bl.png -fill $T -stroke $T -strokewidth 2 -draw "polygon 21,5 27,11 13,25 7,19" \
  -draw "line 7,25 4,28"
draw 32x32 eyedropper_wh.png -fill none -stroke $T -strokewidth 2 -draw "polygon 21,5 27,11 13,25 7,19" \
  -draw "line 7,25 4,28"

# Plain pictures used as they are.
G="#8a8a8a"; Gd="#5a5a5a"; B="#303030"; Bd="#a0a0a0"
draw 16x16 icon16.png -fill "#f0a030" -draw "circle 8,8 8,1" -fill "#3070c0" -draw "polygon 2,12 8,6 14,12 8,15"
draw 32x32 icon32.png -fill "#f0a030" -draw "circle 16,16 16,2" -fill "#3070c0" -draw "polygon 4,24 16,12 28,24 16,30"
draw 12x12 size_grip.png -fill "#707070" -draw "rectangle 9,3 10,4" -draw "rectangle 6,6 7,7" \
  -draw "rectangle 9,6 10,7" -draw "rectangle 3,9 4,10" -draw "rectangle 6,9 7,10" -draw "rectangle 9,9 10,10"
draw 7x9 slider_handle.png -fill "#9a9a9a" -draw "rectangle 1,1 1,7" -draw "rectangle 3,1 3,7" -draw "rectangle 5,1 5,7"
draw 7x9 slider_handle_disabled.png -fill "#5a5a5a" -draw "rectangle 1,1 1,7" -draw "rectangle 3,1 3,7" -draw "rectangle 5,1 5,7"
draw 9x5 fold1.png -fill $G -draw "polygon 0,0 8,0 4,4"
draw 9x5 fold2.png -fill $G -draw "polygon 0,4 8,4 4,0"
draw 18x10 fold1@2x.png -fill $G -draw "polygon 0,0 17,0 8.5,9"
draw 18x10 fold2@2x.png -fill $G -draw "polygon 0,9 17,9 8.5,0"
draw 4x4 grip.png -fill "#5c5c5c" -draw "point 0,0" -draw "point 2,2" -fill "#2a2a2a" -draw "point 1,1" -draw "point 3,3"
draw 16x16 pin3.png -fill $G -draw "rectangle 5,2 10,8" -draw "rectangle 3,8 12,9" -draw "rectangle 7,10 8,14"
draw 16x16 unpin.png -fill $G -draw "rectangle 8,5 14,10" -draw "rectangle 7,3 8,12" -draw "rectangle 2,7 6,8"

# Check box and arrow pictures of the style sheet; the bright skin uses the "2" set.
arrows() { # suffix colour disabledColour hoverColour
  draw 14x14 check$1.png -fill none -stroke $2 -strokewidth 2 -draw "polyline 3,7 6,10 11,4"
  draw 14x14 check-disabled$1.png -fill none -stroke $3 -strokewidth 2 -draw "polyline 3,7 6,10 11,4"
  draw 14x14 check-selected$1.png -fill none -stroke $4 -strokewidth 2 -draw "polyline 3,7 6,10 11,4"
  draw 8x10 menu-right-arrow$1.png -fill $2 -draw "polygon 2,1 6,5 2,9"
  draw 8x10 menu-right-arrow-disabled$1.png -fill $3 -draw "polygon 2,1 6,5 2,9"
  draw 8x10 menu-right-arrow-selected$1.png -fill $4 -draw "polygon 2,1 6,5 2,9"
  draw 10x6 down_arrow$1.png -fill $2 -draw "polygon 1,1 9,1 5,5"
  draw 10x6 down_arrow_disabled$1.png -fill $3 -draw "polygon 1,1 9,1 5,5"
  draw 10x6 down_arrow_hover$1.png -fill $4 -draw "polygon 1,1 9,1 5,5"
  draw 10x6 up_arrow$1.png -fill $2 -draw "polygon 1,5 9,5 5,1"
  draw 10x6 up_arrow_disabled$1.png -fill $3 -draw "polygon 1,5 9,5 5,1"
  draw 6x10 left_arrow$1.png -fill $2 -draw "polygon 5,1 5,9 1,5"
  draw 6x10 left_arrow_disabled$1.png -fill $3 -draw "polygon 5,1 5,9 1,5"
  draw 6x10 right_arrow$1.png -fill $2 -draw "polygon 1,1 1,9 5,5"
  draw 6x10 right_arrow_disabled$1.png -fill $3 -draw "polygon 1,1 1,9 5,5"
}
arrows "" "#b0b0b0" "#5a5a5a" "#f0f0f0"
arrows 2 "#303030" "#a0a0a0" "#000000"

# Fill tool cursors: a tipped paint bucket, or an eraser, in the upper left; the program adds the
# cross of the hot spot at (30, 30) (the @2x pictures: twice the size, drawn first, then halved).
mkdir -p cursors-new
draw 64x64 cursors-new/bucket@2x.png -fill "#3a3a3a" -stroke white -strokewidth 3 \
  -draw "polygon 8,22 28,8 46,30 26,44" -fill none -draw "arc 14,2 40,26 200,340" \
  -stroke white -fill "#3070c0" -draw "ellipse 44,42 4,6 0,360"
draw 64x64 cursors-new/bucket-eraser@2x.png -fill "#e88aa0" -stroke white -strokewidth 3 \
  -draw "polygon 6,28 26,8 44,26 24,46" -fill "#f4f4f4" -draw "polygon 6,28 15,19 33,37 24,46"
convert cursors-new/bucket@2x.png -resize 32x32 cursors-new/bucket.png
convert cursors-new/bucket-eraser@2x.png -resize 32x32 cursors-new/bucket-eraser.png
# Cross cursor of the curve editors: a black cross with a white edge, hot spot (15, 15).
draw 64x64 cursors-new/cross-black@2x.png -stroke white -strokewidth 6 -draw "line 30,4 30,56" -draw "line 4,30 56,30" \
  -stroke black -strokewidth 2 -draw "line 30,4 30,56" -draw "line 4,30 56,30"
draw 32x32 cursors-new/cross-black.png -stroke white -strokewidth 3 -draw "line 15,2 15,28" -draw "line 2,15 28,15" \
  -stroke black -strokewidth 1 -draw "line 15,2 15,28" -draw "line 2,15 28,15"

# Main-window commands, 32 x 32 (the preset filter "home and user" is 64 x 32).
draw 32x32 new.png -fill none -stroke $T -strokewidth 3 -draw "polyline 8,4 19,4 25,10 25,28 8,28 8,4" -draw "polyline 19,4 19,10 25,10"
draw 32x32 add.png -fill $T -draw "rectangle 14,5 18,27" -draw "rectangle 5,14 27,18"
draw 32x32 plus.png -fill $T -draw "rectangle 14,5 18,27" -draw "rectangle 5,14 27,18"
draw 32x32 remove.png -fill $T -draw "rectangle 5,14 27,18"
draw 32x32 generateHDR.png -fill none -stroke $T -strokewidth 2 -draw "rectangle 3,3 19,19" -draw "rectangle 8,8 24,24" \
  -stroke none -fill $T -draw "rectangle 13,13 29,29"
draw 32x32 save.png -fill none -stroke $T -strokewidth 3 -draw "polyline 5,5 23,5 27,9 27,27 5,27 5,5" \
  -stroke none -fill $T -draw "rectangle 10,5 21,11" -draw "rectangle 10,18 22,27"
draw 32x32 saveas.png -fill none -stroke $T -strokewidth 3 -draw "polyline 4,8 18,8 21,11 21,27 4,27 4,8" \
  -stroke none -fill $T -draw "rectangle 8,20 17,27" -draw "polygon 24,4 29,9 19,19 14,19 14,14"
draw 32x32 extedit.png -fill none -stroke $T -strokewidth 3 -draw "polyline 14,6 5,6 5,27 26,27 26,18" \
  -draw "line 14,18 27,5" -stroke none -fill $T -draw "polygon 18,3 29,3 29,14"
draw 32x32 batch.png -fill $T -draw "rectangle 4,5 28,10" -draw "rectangle 4,13 28,18" -draw "rectangle 4,21 28,26"
draw 32x32 undo.png -fill none -stroke $T -strokewidth 3 -draw "arc 6,8 28,28 180,360" -draw "line 28,18 28,24" \
  -stroke none -fill $T -draw "polygon 1,18 11,18 6,25"
draw 32x32 redo.png -fill none -stroke $T -strokewidth 3 -draw "arc 4,8 26,28 180,360" -draw "line 4,18 4,24" \
  -stroke none -fill $T -draw "polygon 21,18 31,18 26,25"
draw 32x32 layers.png -fill none -stroke $T -strokewidth 3 -draw "polygon 16,4 29,11 16,18 3,11" \
  -draw "polyline 3,17 16,24 29,17" -draw "polyline 3,23 16,30 29,23"
draw 32x32 zoom_out.png -fill none -stroke $T -strokewidth 3 -draw "circle 13,13 13,4" \
  -strokewidth 4 -draw "line 20,20 28,28" -strokewidth 2 -draw "line 9,13 17,13"
draw 32x32 before.png -fill none -stroke $T -strokewidth 3 -draw "rectangle 4,6 28,26" -stroke none -fill $T -draw "rectangle 4,6 16,26"
draw 32x32 result.png -fill $T -draw "rectangle 4,6 28,26"
draw 32x32 split.png -fill none -stroke $T -strokewidth 3 -draw "rectangle 4,6 28,26" -draw "line 16,2 16,30"
draw 32x32 rotate90ccw.png -fill none -stroke $T -strokewidth 3 -draw "arc 6,6 26,26 180,450" \
  -stroke none -fill $T -draw "polygon 1,14 11,14 6,7" -draw "rectangle 12,12 20,20"
draw 32x32 rotate90cw.png -fill none -stroke $T -strokewidth 3 -draw "arc 6,6 26,26 90,360" \
  -stroke none -fill $T -draw "polygon 21,14 31,14 26,7" -draw "rectangle 12,12 20,20"
draw 32x32 rotate180.png -fill none -stroke $T -strokewidth 3 -draw "arc 6,6 26,26 0,180" \
  -stroke none -fill $T -draw "polygon 1,16 11,16 6,9" -draw "polygon 21,16 31,16 26,23"
draw 32x32 flip_horizontal.png -fill $T -draw "polygon 13,6 13,26 3,26" -draw "polygon 19,6 19,26 29,26" -draw "rectangle 15,2 16,30"
draw 32x32 flip_vertical.png -fill $T -draw "polygon 6,13 26,13 26,3" -draw "polygon 6,19 26,19 26,29" -draw "rectangle 2,15 30,16"
draw 32x32 crop.png -fill none -stroke $T -strokewidth 3 -draw "polyline 9,2 9,23 30,23" -draw "polyline 2,9 23,9 23,30"
draw 32x32 heal.png -fill none -stroke $T -strokewidth 3 -draw "roundrectangle 4,11 28,21 5,5" \
  -stroke none -fill $T -draw "rectangle 12,11 20,21"
draw 32x32 default.png -fill none -stroke $T -strokewidth 3 -draw "arc 7,7 25,25 -30,270" \
  -stroke none -fill $T -draw "polygon 21,3 29,10 19,13"
draw 32x32 options2.png -fill none -stroke $T -strokewidth 4 -draw "circle 16,16 16,8" \
  -strokewidth 4 -draw "line 16,2 16,6" -draw "line 16,26 16,30" -draw "line 2,16 6,16" -draw "line 26,16 30,16" \
  -draw "line 6,6 9,9" -draw "line 23,23 26,26" -draw "line 6,26 9,23" -draw "line 23,9 26,6"
draw 32x32 book.png -fill none -stroke $T -strokewidth 3 -draw "rectangle 6,4 26,28" -draw "line 11,4 11,28"
draw 32x32 about.png -fill none -stroke $T -strokewidth 3 -draw "circle 16,16 16,3" \
  -stroke none -fill $T -draw "circle 16,10 16,8" -draw "rectangle 14,14 18,24"
draw 32x32 language.png -fill none -stroke $T -strokewidth 2 -draw "circle 16,16 16,3" -draw "ellipse 16,16 6,13 0,360" \
  -draw "line 3,16 29,16" -draw "line 16,3 16,29"
draw 32x32 cm_photo.png -fill none -stroke $T -strokewidth 3 -draw "rectangle 3,7 29,26" -stroke none -fill $T \
  -draw "polygon 5,24 13,14 19,21 22,18 27,24"
draw 32x32 cm_monitor.png -fill none -stroke $T -strokewidth 3 -draw "rectangle 3,4 29,22" -stroke none -fill $T \
  -draw "rectangle 13,22 19,26" -draw "rectangle 9,26 23,29"
draw 32x32 panorama.png -fill none -stroke $T -strokewidth 3 -draw "rectangle 2,10 30,22"
draw 32x32 home.png -fill $T -draw "polygon 16,4 30,16 26,16 26,28 6,28 6,16 2,16"
draw 64x32 home_plus_user.png -fill $T -draw "polygon 14,4 28,16 24,16 24,28 4,28 4,16 0,16" \
  -draw "circle 48,10 48,4" -draw "ellipse 48,28 11,9 180,360" -draw "rectangle 34,15 36,21" -draw "rectangle 32,17 38,19"

# Image-view tool cursors and badges: crop (hot spot 9, 9), crop move, distortion-centre move,
# eyedropper (tip at 1, 19), thin cross (15, 15); the gradient tool's picture sits right of and
# below (14, 14) (28, 28 in @2x), where the program draws its own cross; the badges of the brush
# cursors: deny (no clone source yet), stamp (choosing the source), eraser.
draw 40x40 cursors-new/crop@2x.png -fill none -stroke black -strokewidth 6 -draw "polyline 10,0 10,30 40,30" \
  -draw "polyline 0,10 30,10 30,40" -stroke white -strokewidth 2 -draw "polyline 10,0 10,30 40,30" \
  -draw "polyline 0,10 30,10 30,40"
convert cursors-new/crop@2x.png -resize 20x20 cursors-new/crop.png
draw 40x40 cursors-new/crop-move@2x.png -fill white -stroke black -strokewidth 2 \
  -draw "polygon 20,1 27,9 23,9 23,17 31,17 31,13 39,20 31,27 31,23 23,23 23,31 27,31 20,39 13,31 17,31 17,23 9,23 9,27 1,20 9,13 9,17 17,17 17,9 13,9"
convert cursors-new/crop-move@2x.png -resize 20x20 cursors-new/crop-move.png
draw 40x40 cursors-new/center-move@2x.png -fill none -stroke black -strokewidth 6 -draw "circle 20,20 20,6" \
  -draw "line 20,0 20,40" -draw "line 0,20 40,20" -stroke white -strokewidth 2 -draw "circle 20,20 20,6" \
  -draw "line 20,0 20,40" -draw "line 0,20 40,20"
convert cursors-new/center-move@2x.png -resize 20x20 cursors-new/center-move.png
draw 40x40 cursors-new/eyedropper@2x.png -fill white -stroke black -strokewidth 2 \
  -draw "polygon 2,38 4,30 22,12 28,18 10,36" -fill "#303030" -draw "roundrectangle 22,4 36,18 4,4" \
  -draw "polygon 18,12 28,22 30,20 20,10"
convert cursors-new/eyedropper@2x.png -resize 20x20 cursors-new/eyedropper.png
draw 64x64 cursors-new/cross@2x.png -stroke black -strokewidth 4 -draw "line 30,2 30,58" -draw "line 2,30 58,30" \
  -stroke white -strokewidth 2 -draw "line 30,2 30,58" -draw "line 2,30 58,30"
convert cursors-new/cross@2x.png -resize 32x32 cursors-new/cross.png
draw 64x64 cursors-new/gradient@2x.png -stroke white -strokewidth 2 \
  -fill white -draw "rectangle 30,30 60,52" -fill none -stroke black -strokewidth 2 -draw "rectangle 29,29 61,53"
convert -size 30x22 gradient:white-black -rotate 90 -resize 30x22\! /tmp/lumetraGradientStrip.png
convert cursors-new/gradient@2x.png /tmp/lumetraGradientStrip.png -geometry +31+31 -composite cursors-new/gradient@2x.png
rm -f /tmp/lumetraGradientStrip.png
convert cursors-new/gradient@2x.png -resize 32x32 cursors-new/gradient.png
draw 32x32 deny.png -fill white -stroke "#d02020" -strokewidth 4 -draw "circle 16,16 16,4" -draw "line 8,24 24,8"
draw 32x32 stamp.png -fill white -stroke black -strokewidth 2 -draw "roundrectangle 11,3 21,15 3,3" \
  -draw "rectangle 14,15 18,21" -draw "roundrectangle 4,21 28,27 2,2" -draw "line 6,30 26,30"
draw 32x32 eraserModifier.png -fill "#e88aa0" -stroke black -strokewidth 2 -draw "polygon 3,19 16,6 29,19 16,32" \
  -fill white -draw "polygon 3,19 9,13 22,26 16,32"

# Manual alignment: photo stepping, help, the row mark of an aligned pair (green once tinted grey)
# and the keyboard badge of a pin moved with the arrow keys (64 x 41).
draw 32x32 previous.png -fill $T -draw "polygon 20,5 20,27 8,16"
draw 32x32 next.png -fill $T -draw "polygon 12,5 12,27 24,16"
draw 32x32 help.png -fill none -stroke $T -strokewidth 3 -draw "circle 16,16 16,3" \
  -strokewidth 3 -draw "polyline 11,12 12,8.5 14.5,6.8 17.5,6.8 20,8.5 21,11 20,13.5 17.5,15.5 17,17 17,19.5" \
  -stroke none -fill $T -draw "circle 17,24 17,22.2"
draw 32x32 ok.png -fill none -stroke "rgb(6,15,6)" -strokewidth 5 \
  -draw "stroke-linejoin round stroke-linecap round polyline 6,17 13,24 26,9"
draw 64x41 keyboard.png -fill none -stroke $T -strokewidth 3 -draw "roundrectangle 2,2 61,38 5,5" \
  -stroke none -fill $T -draw "rectangle 9,9 15,14" -draw "rectangle 20,9 26,14" -draw "rectangle 31,9 37,14" \
  -draw "rectangle 42,9 48,14" -draw "rectangle 14,19 20,24" -draw "rectangle 25,19 31,24" \
  -draw "rectangle 36,19 42,24" -draw "rectangle 47,19 53,24" -draw "rectangle 16,29 47,33"
# The views' background switch, used untinted: a dark and a light half.
draw 12x12 toggle_bg.png -fill "#2a2a2a" -draw "polygon 0,0 11,0 0,11" -fill "#c8c8c8" -draw "polygon 11,0 11,11 0,11" \
  -fill none -stroke "#808080" -strokewidth 1 -draw "rectangle 0,0 11,11"
# The cursor that hides the pointer while a pin follows the arrow keys.
blank 32x32 cursors-new/empty.png
