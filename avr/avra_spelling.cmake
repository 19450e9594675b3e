# SPDX-License-Identifier: MIT-0
# Writes the avra spelling of the lookup routine from its one source, the GNU
# assembler file that avr-gcc assembles:
#
#   cmake -DSOURCE=avr/varnel_level.S -DOUTPUT=varnel_level.inc -P avr/avra_spelling.cmake
#
# The source is written in a subset of the GNU assembler that maps line for line
# onto avra; a line outside it stops the script with its line number, and no
# output is written. The subset, with what each line becomes:
#
# - Every line is code, then optionally ; and a comment to the end of the line.
#   Comments are copied as they are. Since avr-gcc runs the C preprocessor over
#   .S files, no line may hold an apostrophe, an unpaired double quote, a
#   backslash, /* or //; square brackets are refused as well.
# - Blank lines and lines with only a comment: copied.
# - A label alone on its line (letters, digits and _): copied.
# - An instruction: blanks, a lowercase mnemonic, blanks, operands. The operands
#   may use names, numbers, blanks and the characters , + - * ( ) < > & | ~ ^.
#   lo8( hi8( hh8( become low( high( byte3(; no other name may stand before (.
#   The table labels Tvarnelp1, Tvarnelp2, Tvarnelp3 are byte addresses for the
#   GNU assembler (their section holds data) and word addresses for avra (they
#   stand in its code segment), so each becomes (TvarnelpN*2).
# - Directives: .global, .globl, .type, .size, .section and .text lines are
#   dropped (avra has one code segment and no symbol types or sizes);
#   ".equ NAME, VALUE" becomes ".equ NAME=VALUE". Any other directive fails.
# - Preprocessor lines: only those in the table below, each exactly as written
#   there and with no comment after it, become the avra conditional beside it.
#   Any other line starting with # fails.

cmake_minimum_required(VERSION 3.16)

# GNU assembler line, then its avra spelling: avr-gcc defines __AVR_HAVE_MUL__
# for cores with a multiplier; avra users without one write
# ".equ VARNEL_NO_MUL = 1" before the include. avr-gcc defines
# __AVR_HAVE_ELPMX__ for parts with more than 64 KB of flash (ELPM Rd, Z+ and
# RAMPZ); avra tells them by FLASHEND (a word address) in the device file.
set(conditionals
  "#ifndef __AVR_HAVE_MUL__" ".ifdef VARNEL_NO_MUL"
  "#ifdef __AVR_HAVE_MUL__" ".ifndef VARNEL_NO_MUL"
  "#ifdef __AVR_HAVE_ELPMX__" ".if FLASHEND > 0x7FFF"
  "#else" ".else"
  "#endif" ".endif")

if(NOT DEFINED SOURCE OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSOURCE=file.S -DOUTPUT=file.inc -P avra_spelling.cmake")
endif()
get_filename_component(source_name "${SOURCE}" NAME)
file(READ "${SOURCE}" text)

# CMake lists split at ; and treat brackets specially: hold each ; as a
# control character while the text is cut into lines.
string(ASCII 1 semicolon)
foreach(refused "[" "]" "\\" "${semicolon}" "\r")
  string(FIND "${text}" "${refused}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks line_number)
    math(EXPR line_number "${line_number} + 1")
    message(FATAL_ERROR "${source_name}:${line_number}: character outside the routine's subset")
  endif()
endforeach()
string(REPLACE ";" "${semicolon}" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(out ";varnel_level.inc: made by the build from varnel_level.S, the routine's one\n")
string(APPEND out ";source; change that file, not this one.\n;\n")
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  set(where "${source_name}:${line_number}")
  string(FIND "${line}" "${semicolon}" at)
  if(at EQUAL -1)
    set(code "${line}")
    set(comment "")
  else()
    string(SUBSTRING "${line}" 0 ${at} code)
    string(SUBSTRING "${line}" ${at} -1 comment)
    string(REPLACE "${semicolon}" ";" comment "${comment}")
  endif()
  string(REPLACE "${semicolon}" ";" line "${line}")
  foreach(refused "'" "/*" "//")
    string(FIND "${line}" "${refused}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${where}: ${refused} is not allowed: the C preprocessor reads every line")
    endif()
  endforeach()
  string(REGEX MATCHALL "\"" quotes "${line}")
  list(LENGTH quotes quote_count)
  math(EXPR odd "${quote_count} % 2")
  if(odd EQUAL 1)
    message(FATAL_ERROR "${where}: unpaired \" is not allowed: the C preprocessor reads every line")
  endif()

  if(code MATCHES "^[ \t]*$")
    string(APPEND out "${line}\n")
  elseif(code MATCHES "^#")
    list(FIND conditionals "${line}" index)
    math(EXPR odd "${index} % 2")
    if(index EQUAL -1 OR odd EQUAL 1)
      message(FATAL_ERROR "${where}: preprocessor line without an avra spelling: ${line}")
    endif()
    math(EXPR index "${index} + 1")
    list(GET conditionals ${index} avra_line)
    string(APPEND out "${avra_line}\n")
  elseif(code MATCHES "^[A-Za-z_][A-Za-z0-9_]*:[ \t]*$")
    string(APPEND out "${code}${comment}\n")
  elseif(code MATCHES "^[ \t]*\\.(global|globl|type|size|section|text)([ \t]|$)")
    # dropped: avra has one code segment and no symbol types or sizes
  elseif(code MATCHES "^([ \t]*)\\.equ[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*,[ \t]*(.*[^ \t])([ \t]*)$")
    string(APPEND out "${CMAKE_MATCH_1}.equ ${CMAKE_MATCH_2}=${CMAKE_MATCH_3}${CMAKE_MATCH_4}${comment}\n")
  elseif(code MATCHES "^[ \t]*\\.")
    message(FATAL_ERROR "${where}: directive without an avra spelling: ${code}")
  elseif(code MATCHES "^([ \t]+[a-z]+)(([ \t]+)(.*))?$")
    # One expression, not two joined by OR: if() evaluates every MATCHES and
    # keeps the groups of the last one.
    set(head "${CMAKE_MATCH_1}${CMAKE_MATCH_3}")
    set(operands "${CMAKE_MATCH_4}")
    if(NOT operands MATCHES "^[A-Za-z0-9_ \t,+*()<>&|~^-]*$")
      message(FATAL_ERROR "${where}: operand character outside the routine's subset: ${operands}")
    endif()
    # Spell the operands word by word: names are matched whole.
    string(REGEX MATCHALL "[A-Za-z0-9_]+|[^A-Za-z0-9_]+" tokens "${operands}")
    set(spelled "")
    set(previous "")
    foreach(token IN LISTS tokens)
      if(previous MATCHES "^[A-Za-z_]" AND token MATCHES "^[ \t]*\\(")
        if(previous STREQUAL "lo8")
          set(previous "low")
        elseif(previous STREQUAL "hi8")
          set(previous "high")
        elseif(previous STREQUAL "hh8")
          set(previous "byte3")
        else()
          message(FATAL_ERROR "${where}: function without an avra spelling: ${previous}()")
        endif()
      elseif(previous MATCHES "^(lo8|hi8|hh8)$")
        message(FATAL_ERROR "${where}: ${previous} without its parentheses")
      elseif(previous MATCHES "^Tvarnelp[0-9]+$")
        set(previous "(${previous}*2)")
      endif()
      string(APPEND spelled "${previous}")
      set(previous "${token}")
    endforeach()
    if(previous MATCHES "^(lo8|hi8|hh8)$")
      message(FATAL_ERROR "${where}: ${previous} without its parentheses")
    elseif(previous MATCHES "^Tvarnelp[0-9]+$")
      set(previous "(${previous}*2)")
    endif()
    string(APPEND spelled "${previous}")
    string(APPEND out "${head}${spelled}${comment}\n")
  else()
    message(FATAL_ERROR "${where}: line outside the routine's subset: ${code}")
  endif()
endforeach()

# Written through a temporary file so that a failed run leaves no half file.
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
