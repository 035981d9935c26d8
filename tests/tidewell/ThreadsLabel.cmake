# Read by CTest after the discovered tests of test_tidewell are listed: the
# storage service's tests run connections with their worker threads, so
# `make tsan` runs them too.
foreach(t IN LISTS test_tidewell_TESTS)
  if(t MATCHES "^ServiceThreads")
    set_tests_properties(${t} PROPERTIES LABELS "tidewell;threads")
  endif()
endforeach()
