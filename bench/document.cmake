# Cost of the document walk and of both printers next to the parse they follow.
if(TARGET vorund_graphql_document_walker)
  vorund_benchmark(document_bench SOURCES ${CMAKE_SOURCE_DIR}/bench/document_bench.cpp
    DEPS vorund_graphql_document_walker vorund_graphql_doc_generator)
endif()
