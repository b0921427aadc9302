# CMake knows when the library is out of date, so it is asked at every make; the module is relinked
# only when the archive changed.
$(KORVAN_LIBRARY): korvan-library
	@:
korvan-library:
	+$(KORVAN_CMAKE) --build $(KORVAN_BUILD) --target korvan
.PHONY: korvan-library
