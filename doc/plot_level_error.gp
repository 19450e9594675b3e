# SPDX-License-Identifier: MIT
# Turns the data file of `level_sweep --data FILE` into a PNG of the error of
# varnel_level over x:  gnuplot -e "data='FILE'; out='doc/level-error.png'" doc/plot_level_error.gp
if (!exists("data")) data = 'doc/level-error.dat'
if (!exists("out")) out = 'doc/level-error.png'
set terminal pngcairo size 900,420 font ",10"
set output out
set logscale x 2
set format x "2^{%L}"
set xrange [1:4294967296]
set xtics 256 
set mxtics 8
set yrange [-3.2:3.2]
set ytics 1
set grid xtics ytics
set xlabel "x"
set ylabel "error [1/256 dB]"
set title "varnel\\_level: result minus 2560*log10(x/x0dB), lowest and highest in each 1/128 octave of x"
set arrow from 1,3 to 4294967296,3 nohead dt 2 lc rgb "#aa0000"
set arrow from 1,-3 to 4294967296,-3 nohead dt 2 lc rgb "#aa0000"
set key bottom right
plot data using 1:2:3 with filledcurves lc rgb "#4472c4" fs transparent solid 0.5 title "error range", \
     '' using 1:3 with lines lc rgb "#1f3d7a" lw 1 notitle, \
     '' using 1:2 with lines lc rgb "#1f3d7a" lw 1 notitle
