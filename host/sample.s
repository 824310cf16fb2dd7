! The demonstration code of the main job: a leaf-calling SPARC V9 routine
! that sums n 64-bit words at p and mixes the sum with a constant.
!   uint64_t sum_words(const uint64_t *p, uint64_t n)
	.text
	.align	4
sum_words:
	save	%sp, -176, %sp
	clr	%l0
	brz,pn	%i1, .Ldone
	 nop
.Lloop:
	ldx	[%i0], %l1
	add	%l0, %l1, %l0
	subcc	%i1, 1, %i1
	bne,pt	%xcc, .Lloop
	 add	%i0, 8, %i0
.Ldone:
	call	mix
	 mov	%l0, %o0
	ret
	 restore %o0, 0, %o0

mix:
	sethi	%hi(0x9e3779b9), %g1
	or	%g1, %lo(0x9e3779b9), %g1
	retl
	 xor	%o0, %g1, %o0
