# Whether the tests of the fixed ports can each run in a network namespace of
# their own (QRO_TEST_NETNS): on where `unshare --net` works (root), else they
# run one at a time.
if(NOT DEFINED QRO_TEST_NETNS)
  execute_process(COMMAND unshare --net true RESULT_VARIABLE netns_refused OUTPUT_QUIET ERROR_QUIET)
  if(netns_refused EQUAL 0)
    set(netns_default ON)
  else()
    set(netns_default OFF)
  endif()
  set(QRO_TEST_NETNS ${netns_default} CACHE BOOL "Run the tests of the fixed ports in network namespaces of their own")
endif()
