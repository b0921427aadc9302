module korvan.example/korvan

go 1.19
