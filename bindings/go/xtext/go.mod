module korvan.example/korvan/xtext

go 1.19

require (
	golang.org/x/text v0.7.0
	korvan.example/korvan v0.0.0
)

replace korvan.example/korvan => ../

// Debian's golang-golang-x-text-dev: no module proxy is asked.
replace golang.org/x/text => /usr/share/gocode/src/golang.org/x/text
