/* Version of the Quorvane library: the one place that defines it.
 * The C header, the build system, the Windows version resource and the
 * command-line tool all take their version numbers from here. */
#ifndef QUORVANE_VERSION_H
#define QUORVANE_VERSION_H

#define QUORVANE_VERSION_MAJOR 4
#define QUORVANE_VERSION_MINOR 2
#define QUORVANE_VERSION_PATCH 1
#define QUORVANE_VERSION_TWEAK 1
#define QUORVANE_VERSION_STRING "4.2.1.1"

#endif
