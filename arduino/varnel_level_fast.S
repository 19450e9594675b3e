/* SPDX-License-Identifier: MIT-0 */
/* varnel_level_fast for sketches on AVR boards: the fast form of the AVR
 * routine, from the routine file as varnel installs it (extras/varnel_level.S
 * of the library). It reads the tables of varnel --format=gas, written into
 * the sketch folder in place of the C tables file:
 *   varnel --format=gas DB0 DBMAX varnel_tables.S
 * A sketch calls either varnel_level_fast with that file or the C routine
 * varnel_level (src/varnel_level.c) with varnel_tables.c; with the other
 * file the link fails naming the mark of the file it needs.
 *
 * The library's C file defines varnel_level, so the routine file's default
 * form is given another name here; it lies in a section of its own, as the
 * fast form does, and the link (--gc-sections, as the IDE links) keeps only
 * what the sketch calls. On other boards this file assembles to nothing. */
#if defined(__AVR__)
#define varnel_level varnel_level_default_form
#include "../extras/varnel_level.S"
#endif
