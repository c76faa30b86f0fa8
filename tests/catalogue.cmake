# The catalogue's tests talk to a real FTP server through the libcurl client.
target_link_libraries(mira_tests PRIVATE mira_curl mira_ftp_server)
