# CPU per frame against the number of bitmaps, velum-bunnymark and the hand-written cairo loop,
# from the data bench/bunnymark.sh writes. gnuplot -e "data='...'; out='...'" bench/bunnymark.gp
set terminal pngcairo size 720,440 font ",10"
set output out
set title "Bouncing 26 x 37 bitmaps on an 800 x 600 stage, unpaced"
set xlabel "bitmaps"
set ylabel "CPU per frame (ms)"
set logscale xy
set xrange [800:60000]
set grid
set key top left
set format x "%.0f"
# The frame budget at 60 frames per second.
set arrow from 800,16.67 to 60000,16.67 nohead dashtype 2 linecolor rgb "#888888"
set label "16.7 ms: 60 fps" at 900,19 textcolor rgb "#666666"
plot data using 1:3 with linespoints pointtype 7 linewidth 2 title "hand-written SDL + cairo loop", \
     data using 1:2 with linespoints pointtype 5 linewidth 2 title "velum-bunnymark"
