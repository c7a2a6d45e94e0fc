#include "runtime_args.h"

#include <string.h>

static const char prefix[] = "--appimage-";

struct appimage_request appimage_parse_args(int argc, char* const* argv,
                                            const char* extract_and_run) {
    /* By default the action is run, there is no argument, and program arguments start at argv[1]. */
    struct appimage_request request = {APPIMAGE_RUN, 0, 1};
    if (extract_and_run && strcmp(extract_and_run, "1") == 0)
        request.action = APPIMAGE_EXTRACT_AND_RUN;
    /* The size minus one leaves out the terminating NUL, so exactly the 11 prefix characters are
       compared. */
    if (argc < 2 || strncmp(argv[1], prefix, sizeof prefix - 1) != 0)
        return request;

    static const struct {
        const char* name;
        enum appimage_action action;
    } switches[] = {
        {"extract", APPIMAGE_EXTRACT}, {"extract-and-run", APPIMAGE_EXTRACT_AND_RUN},
        {"offset", APPIMAGE_OFFSET},   {"mount", APPIMAGE_MOUNT},
        {"version", APPIMAGE_VERSION}, {"help", APPIMAGE_HELP},
    };
    const char* name = argv[1] + sizeof prefix - 1;
    /* The action stays unknown, holding the whole switch, unless the rest of the switch exactly
       matches a table name. */
    request.action = APPIMAGE_UNKNOWN;
    request.argument = argv[1];
    for (size_t i = 0; i < sizeof switches / sizeof switches[0]; ++i) {
        if (strcmp(name, switches[i].name) == 0) {
            request.action = switches[i].action;
            request.argument = 0;
        }
    }
    request.first_program_arg = 2;
    /* Only extract takes a following argument, as its pattern. */
    if (request.action == APPIMAGE_EXTRACT && argc > 2) {
        request.argument = argv[2];
        request.first_program_arg = 3;
    }
    return request;
}
