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
#   Every name must be one whose meaning is the same number in both assemblers
#   or one this script knows how to convert; any other name fails, since an
#   address means bytes to one assembler and words to the other:
#   - registers r0..r31 and the pointers X, Y, Z: copied;
#   - the constants of the tables file (VARNEL_db0, VARNEL_dbmax, VARNEL_dbmax2,
#     VARNEL_sc1m, VARNEL_sc2m, VARNEL_byc1..3) and the names this file sets
#     with .equ before the line: plain numbers, copied;
#   - the table labels Tvarnelp1, Tvarnelp2, Tvarnelp3 are byte addresses for
#     the GNU assembler (their section holds data) and word addresses for avra
#     (they stand in its code segment), so each becomes (TvarnelpN*2), also
#     inside arithmetic;
#   - a label of this file only as the whole target of a jump, call or branch
#     (rjmp, rcall, jmp, call, br..), where both assemblers take it as an
#     address of code; any arithmetic on it or other use fails.
#   Numbers are decimal without a leading zero, or 0x hexadecimal: the
#   assemblers read other spellings (a leading 0, local label references such
#   as 1b) differently.
# - The two forms of the routine: each stands in a section of its own,
#   ".section .text.NAME,..." up to ".size NAME, ...", NAME varnel_level (the
#   default form) or varnel_level_fast (the fast form). avra has no linker to
#   keep only the form that is called, so the two become alternatives: the
#   section line of varnel_level becomes ".ifndef VARNEL_FAST", that of
#   varnel_level_fast ".ifdef VARNEL_FAST", each .size line of a form ".endif",
#   and the label varnel_level_fast becomes varnel_level: with
#   ".equ VARNEL_FAST = 1" before the include, varnel_level is the fast form.
#   A form must end before another begins.
# - Directives: .global, .globl, .type, .size, .section and .text lines are
#   dropped otherwise (avra has one code segment and no symbol types or sizes);
#   ".reloc ., BFD_RELOC_NONE, varnel_tables_format_gas", the reference to the
#   mark of the GNU tables file that makes the link fail without that file, is
#   dropped too: avra has no link step, and without the tables file it stops
#   the assembly at the first name the file defines (VARNEL_byc1), on a line
#   whose comment names the command. The tables may be included before or
#   after the routine;
#   ".equ NAME, VALUE" becomes ".equ NAME=VALUE", its VALUE held to the rules
#   of operands above (no labels). Any other directive fails.
# - Preprocessor lines: only those in the table below, each exactly as written
#   there and with no comment after it, become the avra conditional beside it.
#   Any other line starting with # fails.

cmake_minimum_required(VERSION 3.16)

# GNU assembler line, then its avra spelling: avr-gcc defines __AVR_HAVE_MUL__
# for cores with a multiplier; avra users without one write
# ".equ VARNEL_NO_MUL = 1" before the include. avr-gcc defines
# __AVR_HAVE_ELPMX__ for parts with more than 64 KB of flash (ELPM Rd, Z+ and
# RAMPZ); avra tells them by FLASHEND (a word address) in the device file.
# The forms of the routine, each followed by the avra conditional that its
# section line becomes, and the label each is called by in avra.
set(forms
  "varnel_level" ".ifndef VARNEL_FAST" "varnel_level"
  "varnel_level_fast" ".ifdef VARNEL_FAST" "varnel_level")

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
string(APPEND out ";source; change that file, not this one. The copy in the repository,\n")
string(APPEND out ";avr/varnel_level.inc, is checked against the derived one by the tests.\n;\n")

# Names whose meaning the script knows. Labels of the file are collected first,
# so that a jump to a label further down is known too.
set(known_constants VARNEL_db0 VARNEL_dbmax VARNEL_dbmax2 VARNEL_sc1m VARNEL_sc2m
    VARNEL_byc1 VARNEL_byc2 VARNEL_byc3)
set(table_labels Tvarnelp1 Tvarnelp2 Tvarnelp3)
set(code_labels "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*):")
    list(APPEND code_labels "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Checks the names and numbers of an operand list or .equ value and returns it
# spelled for avra in the variable named by result_var; stops the script with
# the line on anything it cannot map exactly. is_jump: the instruction takes a
# code address as its last operand.
function(spell_operands where operands is_jump result_var)
  if(NOT operands MATCHES "^[A-Za-z0-9_ \t,+*()<>&|~^-]*$")
    message(FATAL_ERROR "${where}: operand character outside the routine's subset: ${operands}")
  endif()
  # The operand a jump or branch goes to, the last one, may be a label of the
  # file; what stands before it is spelled as any other operands.
  if(is_jump AND operands MATCHES "^(.*,)?([ \t]*)([A-Za-z_][A-Za-z0-9_]*)([ \t]*)$")
    set(before "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
    list(FIND code_labels "${CMAKE_MATCH_3}" label_index)
    if(NOT label_index EQUAL -1)
      spell_operands("${where}" "${before}" FALSE before)
      set(${result_var} "${before}${target}" PARENT_SCOPE)
      return()
    endif()
  endif()
  # Spell the operands word by word: names are matched whole.
  string(REGEX MATCHALL "[A-Za-z0-9_]+|[^A-Za-z0-9_]+" tokens "${operands}")
  list(APPEND tokens "")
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
    elseif(previous MATCHES "^[0-9]")
      if(NOT previous MATCHES "^(0|[1-9][0-9]*|0x[0-9A-Fa-f]+)$")
        message(FATAL_ERROR "${where}: number ${previous} is not plain decimal or 0x hexadecimal")
      endif()
    elseif(previous MATCHES "^[A-Za-z_]")
      list(FIND table_labels "${previous}" table_index)
      list(FIND known_constants "${previous}" constant_index)
      list(FIND code_labels "${previous}" label_index)
      if(NOT table_index EQUAL -1)
        set(previous "(${previous}*2)")
      elseif(previous MATCHES "^(r([0-9]|[12][0-9]|3[01])|X|Y|Z)$" OR NOT constant_index EQUAL -1)
        # the same number in both assemblers
      elseif(NOT label_index EQUAL -1)
        message(FATAL_ERROR "${where}: label ${previous} used other than as the target of a jump or "
          "branch: it is a byte address for the GNU assembler and a word address for avra")
      else()
        message(FATAL_ERROR "${where}: unknown name ${previous}: neither a register, a constant nor a "
          "label whose byte or word address this script knows")
      endif()
    endif()
    string(APPEND spelled "${previous}")
    set(previous "${token}")
  endforeach()
  set(${result_var} "${spelled}" PARENT_SCOPE)
endfunction()
# Returns in result_var the index in forms of the form named name, or -1.
function(form_index name result_var)
  set(index 0)
  foreach(entry IN LISTS forms)
    math(EXPR position "${index} % 3")
    if(position EQUAL 0 AND entry STREQUAL name)
      set(${result_var} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result_var} -1 PARENT_SCOPE)
endfunction()

set(open_form "")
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
  elseif(code MATCHES "^([A-Za-z_][A-Za-z0-9_]*):([ \t]*)$")
    set(label "${CMAKE_MATCH_1}")
    set(trailing "${CMAKE_MATCH_2}")
    form_index("${label}" index)
    if(NOT index EQUAL -1)
      math(EXPR index "${index} + 2")
      list(GET forms ${index} label)
    endif()
    string(APPEND out "${label}:${trailing}${comment}\n")
  elseif(code MATCHES "^[ \t]*\\.section[ \t]+\\.text\\.([A-Za-z_][A-Za-z0-9_]*)[ \t]*,")
    set(name "${CMAKE_MATCH_1}")
    form_index("${name}" index)
    if(NOT index EQUAL -1)
      if(NOT open_form STREQUAL "")
        message(FATAL_ERROR "${where}: form ${name} begins before form ${open_form} ends")
      endif()
      set(open_form "${name}")
      math(EXPR index "${index} + 1")
      list(GET forms ${index} avra_line)
      string(APPEND out "${avra_line}\n")
    endif()
  elseif(code MATCHES "^[ \t]*\\.size[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*,")
    set(name "${CMAKE_MATCH_1}")
    form_index("${name}" index)
    if(NOT index EQUAL -1)
      if(NOT open_form STREQUAL name)
        message(FATAL_ERROR "${where}: form ${name} ends where it did not begin")
      endif()
      set(open_form "")
      string(APPEND out ".endif\n")
    endif()
  elseif(code MATCHES "^[ \t]*\\.(global|globl|type|size|section|text)([ \t]|$)")
    # dropped: avra has one code segment and no symbol types or sizes
  elseif(code MATCHES "^[ \t]*\\.reloc[ \t]+\\.[ \t]*,[ \t]*BFD_RELOC_NONE[ \t]*,[ \t]*varnel_tables_format_gas[ \t]*$")
    # dropped: avra has no link step; without the tables it stops at their first name
  elseif(code MATCHES "^([ \t]*)\\.equ[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*,[ \t]*(.*[^ \t])([ \t]*)$")
    set(indent "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(value "${CMAKE_MATCH_3}")
    set(trailing "${CMAKE_MATCH_4}")
    spell_operands("${where}" "${value}" FALSE value)
    list(APPEND known_constants "${name}")
    string(APPEND out "${indent}.equ ${name}=${value}${trailing}${comment}\n")
  elseif(code MATCHES "^[ \t]*\\.")
    message(FATAL_ERROR "${where}: directive without an avra spelling: ${code}")
  elseif(code MATCHES "^([ \t]+[a-z]+)(([ \t]+)(.*))?$")
    # One expression, not two joined by OR: if() evaluates every MATCHES and
    # keeps the groups of the last one.
    set(head "${CMAKE_MATCH_1}${CMAKE_MATCH_3}")
    set(operands "${CMAKE_MATCH_4}")
    string(STRIP "${CMAKE_MATCH_1}" mnemonic)
    if(mnemonic MATCHES "^(rjmp|rcall|jmp|call|br[a-z][a-z])$")
      set(is_jump TRUE)
    else()
      set(is_jump FALSE)
    endif()
    spell_operands("${where}" "${operands}" ${is_jump} spelled)
    string(APPEND out "${head}${spelled}${comment}\n")
  else()
    message(FATAL_ERROR "${where}: line outside the routine's subset: ${code}")
  endif()
endforeach()

if(NOT open_form STREQUAL "")
  message(FATAL_ERROR "${source_name}: form ${open_form} does not end")
endif()

# Written through a temporary file so that a failed run leaves no half file.
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
