// The file mira_std_headers compiles its precompiled header with (cmake/precompiled_headers.cmake).
