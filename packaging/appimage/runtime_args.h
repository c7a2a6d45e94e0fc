#ifndef APPIMAGE_RUNTIME_ARGS_H
#define APPIMAGE_RUNTIME_ARGS_H
/* What the runtime is asked to do: its own switches come first on the command line, every
   other argument belongs to the program. */

#ifdef __cplusplus
extern "C" {
#endif

enum appimage_action {
    APPIMAGE_RUN,             /* mount and run AppRun */
    APPIMAGE_EXTRACT,         /* --appimage-extract [PATTERN] */
    APPIMAGE_EXTRACT_AND_RUN, /* --appimage-extract-and-run, or APPIMAGE_EXTRACT_AND_RUN=1 */
    APPIMAGE_OFFSET,          /* --appimage-offset */
    APPIMAGE_MOUNT,           /* --appimage-mount */
    APPIMAGE_VERSION,         /* --appimage-version */
    APPIMAGE_HELP,            /* --appimage-help */
    APPIMAGE_UNKNOWN          /* an --appimage-… switch this runtime does not know */
};

struct appimage_request {
    enum appimage_action action;
    /* APPIMAGE_EXTRACT: the pattern (null for everything). APPIMAGE_UNKNOWN: the switch. */
    const char* argument;
    /* The arguments passed to the program: argv[first_program_arg] up to argc. */
    int first_program_arg;
};

/* `extract_and_run` is the value of APPIMAGE_EXTRACT_AND_RUN (null when unset). */
struct appimage_request appimage_parse_args(int argc, char* const* argv,
                                            const char* extract_and_run);

#ifdef __cplusplus
}
#endif

#endif
