# The catalogue's tests talk to a real FTP server through the libcurl client.
if(TARGET mira_curl)
    target_link_libraries(mira_tests PRIVATE mira_curl mira_ftp_server)
endif()
