# The script engine of the web view: the engine's single-file source as the
# distribution ships it, compiled here because the packaged library is built
# without an execution check, so a page's endless loop could never be stopped.
# The build writes copies into the build tree:
#   duk_config.h  the interrupt counter and the execution check switched on
#                 (every 4 Ki instructions, a patch of duktape.c),
#                 the check calling kivvel_duk_exec_timeout_check (webkit/ScriptHeap.cpp);
#                 errors as C++ exceptions (the source is compiled as C++), so an
#                 error raised inside our native functions unwinds their objects
#                 instead of jumping over their destructors;
#   duktape.c     the same check counted in native work as well: every property
#                 read and every step of a regular expression calls
#                 kivvel_duk_native_step, since built-ins that walk an
#                 array-like of length 2^32 or backtrack run no bytecode and
#                 would otherwise hold the host for minutes; and every string
#                 the engine makes counts its bytes (kivvel_duk_native_bytes),
#                 since built-ins that build strings (join, repeat, concatenation
#                 over and over) spend their time copying bytes, not stepping;
#                 every collection tells kivvel_duk_collection, which counts
#                 its work (it walks the whole heap) against the turn; and an
#                 allocation that fails is retried after one collection, not
#                 ten (most of them compacting every object), and only while
#                 kivvel_duk_may_collect allows: once an allocation has failed
#                 after its collection (kivvel_duk_heap_full) the turn collects
#                 no more, since a full heap would make every later allocation
#                 of the turn walk it again.
set(KIVVEL_DUKTAPE_SOURCE /usr/share/duktape CACHE PATH "Folder of the script engine's distributed source")
set(gen ${CMAKE_BINARY_DIR}/duktape)

function(kivvel_patch text from to out)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "script engine source: \"${from}\" not found; the patch needs review")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Rewrites only on a change, so that a reconfigure does not rebuild the engine.
function(kivvel_write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  configure_file(${path}.new ${path} COPYONLY)
endfunction()

file(READ ${KIVVEL_DUKTAPE_SOURCE}/duk_config.h cfg)
kivvel_patch("${cfg}" "#undef DUK_USE_INTERRUPT_COUNTER\n" "#define DUK_USE_INTERRUPT_COUNTER\n" cfg)
kivvel_patch("${cfg}" "#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
             "extern duk_bool_t kivvel_duk_exec_timeout_check(void *udata);\nextern duk_bool_t kivvel_duk_native_step(void *udata);\nextern duk_bool_t kivvel_duk_native_bytes(void *udata, duk_size_t bytes);\nextern void kivvel_duk_collection(void *udata);\nextern duk_bool_t kivvel_duk_may_collect(void *udata);\nextern void kivvel_duk_heap_full(void *udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) kivvel_duk_exec_timeout_check((udata))\n"
             cfg)

kivvel_patch("${cfg}" "#undef DUK_USE_CPP_EXCEPTIONS\n" "#define DUK_USE_CPP_EXCEPTIONS\n" cfg)
# Under the sanitizers one level of the engine's native recursion took some
# 80 KB of stack unoptimised (against a few hundred bytes in an optimised
# build; the sanitizer build now compiles the libraries with -O1, and the
# engine needs less there), so the engine's recursion limits, which are meant
# to stop a script before the stack ends, are lowered there to fit the same
# 8 MB.
if(KIVVEL_SANITIZE)
  foreach(limit NATIVE_CALL_RECLIMIT:40 COMPILER_RECLIMIT:200 REGEXP_COMPILER_RECLIMIT:300
                REGEXP_EXECUTOR_RECLIMIT:300 JSON_DEC_RECLIMIT:150 JSON_ENC_RECLIMIT:150
                CBOR_DEC_RECLIMIT:150 CBOR_ENC_RECLIMIT:150 MARK_AND_SWEEP_RECLIMIT:32)
    string(REPLACE ":" ";" pair "${limit}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    string(REGEX REPLACE "#define DUK_USE_${name} [0-9]+" "#define DUK_USE_${name} ${value}" cfg "${cfg}")
  endforeach()
endif()
kivvel_write_if_changed(${gen}/duk_config.h "${cfg}")
file(READ ${KIVVEL_DUKTAPE_SOURCE}/duktape.c src)
set(stop "DUK_ERROR_RANGE(thr, \"execution timeout\")")
kivvel_patch("${src}"
  "DUK_INTERNAL duk_bool_t duk_hobject_getprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {\n"
  "DUK_INTERNAL duk_bool_t duk_hobject_getprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {\n\tif (DUK_UNLIKELY(kivvel_duk_native_step(thr->heap->heap_udata))) { ${stop}; }\n"
  src)
kivvel_patch("${src}" "\t\tre_ctx->steps_count++;\n"
  "\t\tre_ctx->steps_count++;\n\t\tif (DUK_UNLIKELY(kivvel_duk_native_step(re_ctx->thr->heap->heap_udata))) { duk_hthread *thr = re_ctx->thr; ${stop}; }\n"
  src)
set(intern "\tres = duk_heap_strtable_intern(thr->heap, str, blen);\n\tif (DUK_UNLIKELY(res == NULL)) {\n\t\tDUK_ERROR_ALLOC_FAILED(thr);\n\t\tDUK_WO_NORETURN(return NULL;);\n\t}\n")
kivvel_patch("${src}" "${intern}"
  "${intern}\tif (DUK_UNLIKELY(kivvel_duk_native_bytes(thr->heap->heap_udata, (duk_size_t) blen))) { ${stop}; }\n"
  src)
kivvel_patch("${src}"
  "\tDUK_ASSERT(heap->ms_running == 0); /* ms_prevent_count is bumped when ms_running is set */\n"
  "\tDUK_ASSERT(heap->ms_running == 0); /* ms_prevent_count is bumped when ms_running is set */\n\tkivvel_duk_collection(heap->heap_udata);\n"
  src)
kivvel_patch("${src}" "#define DUK_HEAP_ALLOC_FAIL_MARKANDSWEEP_LIMIT \\\n\t10 "
  "#define DUK_HEAP_ALLOC_FAIL_MARKANDSWEEP_LIMIT \\\n\t1 " src)
kivvel_patch("${src}" "\t\tduk_heap_mark_and_sweep(heap, flags);\n"
  "\t\tif (kivvel_duk_may_collect(heap->heap_udata)) duk_heap_mark_and_sweep(heap, flags);\n" src)
set(full "\tkivvel_duk_heap_full(heap->heap_udata);\n")
foreach(fn alloc realloc realloc_indirect)
  set(size newsize)
  if(fn STREQUAL "alloc")
    set(size size)
  endif()
  set(failed "duk_heap_mem_${fn}() failed even after gc, alloc size %ld\", (long) ${size}));\n")
  kivvel_patch("${src}" "${failed}" "${failed}${full}" src)
endforeach()
# Checks every 4 Ki instructions rather than 256 Ki, so that a short turn's
# work can be told from nothing (ScriptHeap counts 64 checks a unit of work).
kivvel_patch("${src}" "#define DUK_HTHREAD_INTCTR_DEFAULT (256L * 1024L)\n" "#define DUK_HTHREAD_INTCTR_DEFAULT (4L * 1024L)\n" src)
kivvel_write_if_changed(${gen}/duktape.c "${src}")
configure_file(${KIVVEL_DUKTAPE_SOURCE}/duktape.h ${gen}/duktape.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${KIVVEL_DUKTAPE_SOURCE}/duk_config.h ${KIVVEL_DUKTAPE_SOURCE}/duktape.c)

add_library(kivvel_duktape STATIC ${gen}/duktape.c)
set_source_files_properties(${gen}/duktape.c PROPERTIES LANGUAGE CXX)
# Not our code: its own warnings stay its own.
target_compile_options(kivvel_duktape PRIVATE -w)
target_include_directories(kivvel_duktape BEFORE PUBLIC ${gen})
target_link_libraries(kivvel_duktape PUBLIC m)
